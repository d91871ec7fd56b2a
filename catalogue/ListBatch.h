// Holding back the drawing of a list view's rows while a long loop fills it.
#pragma once

#include "classlib/ComCtrls.h"

// A batch update of a list's rows for the lifetime of the object: rows added, changed or
// sorted meanwhile reach the list's window once, when the batch ends, also when the filling
// ends with an exception. Every row added to a list view's window one at a time costs the
// window a scroll and a repaint, which under some systems is tens of milliseconds, so a loop
// over database rows must not draw each of them. Batches nest.
class TListBatch {
public:
  explicit TListBatch(TListView* list) : list_(list) { list_->Items->BeginUpdate(); }
  ~TListBatch() { list_->Items->EndUpdate(); }
  TListBatch(const TListBatch&) = delete;
  TListBatch& operator=(const TListBatch&) = delete;

private:
  TListView* list_;
};
