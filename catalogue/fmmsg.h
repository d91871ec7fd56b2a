// TMsgFm, the confirmation box of the catalogue windows: a message with "OK" (modal result 1)
// and "Cancel" (modal result 2), shown modally.
#pragma once

#include "classlib/Forms.h"
#include "classlib/StdCtrls.h"

class TMsgFm : public TForm {
public:
  // Builds the box from its form resource; owner may be null (the caller frees the box).
  explicit TMsgFm(TComponent* Owner);

  TLabel* lblMsg = nullptr;
  TButton* btn_ok = nullptr;
  TButton* btn_cancel = nullptr;

  // Puts the text into lblMsg, which centres and wraps it.
  void SetMessage(const AnsiString& text);
};
