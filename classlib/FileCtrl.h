// The drive list: a combo box of the machine's drives, each entry the drive letter in lower
// case, a colon and, for drives that have one, the volume label in brackets ("c: [SYSTEM]").
#pragma once

#include "classlib/StdCtrls.h"

class TDriveComboBox : public TComboBox {
public:
  TDriveComboBox();

  // The selected drive's letter, lower case; 0 when the list is empty.
  char Drive() const;
  // Selects the entry of that drive (any case); unknown drives are ignored.
  void SetDrive(char letter);
  // Rereads the drive list from the system; keeps the selected drive when it is still there.
  void Refresh();

  void PropertyChanged(TPropId id) override;

private:
  bool filled_ = false;
};
