// Panels: plain containers with a caption, a colour and a bevel.
#pragma once

#include "classlib/Controls.h"

enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };

class TPanel : public TWinControl {
public:
  TPanel() : TWinControl("TPanel") {}

  TProperty<TAlignment> Alignment{this, TPropId::Alignment, taCenter};
  TProperty<TBevelCut> BevelOuter{this, TPropId::Style, bvRaised};
  TProperty<TBevelCut> BevelInner{this, TPropId::Style, bvNone};

  TRect ClientRect() const override;
};
