// PNL_MNG_DB: the registered originals by make and model, their export and deletion.
#include "catalogue/Dbform.h"

void TForm2::BTN_DB_EXPORTClick(TObject*) {
  HidePanels();
  PNL_MNG_DB->Visible = true;
  FillOriBrands();
}

void TForm2::MarcaDBChange(TObject*) {}

void TForm2::BTN_db_searchClick(TObject*) {}

void TForm2::OriDBListSelectItem(TObject*, TListItem*, bool) {}

void TForm2::BTN_ExportClick(TObject*) {}

void TForm2::BTN_Show_ModClick(TObject*) {}

void TForm2::Btn_Del_OriClick(TObject*) {}

void TForm2::BTN_CloseClick(TObject*) {}

void TForm2::ResetOriManagerPanel() {}
