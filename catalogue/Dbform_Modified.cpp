// PNL_MNG_DB_MOD: the modified files of one original, their export and deletion.
#include "catalogue/Dbform.h"

void TForm2::MOD_LISTSelectItem2(TObject*, TListItem*, bool) {}

void TForm2::BTN_DB_MOD_EXPClick(TObject*) {}

void TForm2::BTN_DEL_MODClick(TObject*) {}

void TForm2::Button6Click(TObject*) {}
