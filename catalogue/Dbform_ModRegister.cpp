// PNL_MOD2: completing and storing the registration of a modified file.
#include "catalogue/Dbform.h"

void TForm2::BTN_DBMODClick(TObject*) {}

void TForm2::Button4Click(TObject*) {}
