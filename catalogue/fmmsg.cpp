/*
 * Builds the confirmation box from its form resource, binds its label and two buttons, and sets
 * its message text.
 */
#include "catalogue/fmmsg.h"

TMsgFm::TMsgFm(TComponent* Owner) : TForm(Owner) {
  LoadFromResource("TMSGFM");
  Bind("lblMsg", lblMsg);
  Bind("btn_ok", btn_ok);
  Bind("btn_cancel", btn_cancel);
  EndLoad();
}

void TMsgFm::SetMessage(const AnsiString& text) { lblMsg->Caption = text; }
