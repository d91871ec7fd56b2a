// PNL_MOD: choosing a modified file and the original it belongs to; also the make change
// handler and the list of originals that PNL_MNG_DB shares.
#include "catalogue/Dbform.h"

void TForm2::BTN_DB_MODClick(TObject*) {
  HidePanels();
  PNL_MOD->Visible = true;
}

void TForm2::Button2Click(TObject*) {}

void TForm2::MarcaORIChange(TObject*) {}

void TForm2::BTN_Ori_searchClick(TObject*) {}

void TForm2::BTN_StopClick(TObject*) {}

void TForm2::OriListSelectItem(TObject*, TListItem*, bool) {}

void TForm2::BTN_Reg_modClick(TObject*) {}

void TForm2::BTN_ANNULLAClick(TObject*) {}

void TForm2::ResetModSearchPanel() {}
