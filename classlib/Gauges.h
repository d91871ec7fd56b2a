// The progress gauge: a horizontal bar filled in ForeColor from MinValue to MaxValue.
#pragma once

#include "classlib/Controls.h"

enum TGaugeKind { gkText, gkHorizontalBar, gkVerticalBar, gkPie, gkNeedle };

class TProgressGauge : public TControl {
public:
  TProgressGauge() : TControl("TProgressGauge") { Color.SetQuietly(clWhite); }

  TProperty<int> MinValue{this, TPropId::Range, 0};
  TProperty<int> MaxValue{this, TPropId::Range, 100};
  TProperty<TColor> ForeColor{this, TPropId::Color, clBlack};
  TProperty<TColor> BackColor{this, TPropId::Color, clWhite};
  TProperty<bool> ShowText{this, TPropId::Style, true};
  // Kept within MinValue..MaxValue: an assignment outside is clamped.
  TProperty<int> Progress{this, TPropId::Progress, 0};
  TGaugeKind Kind = gkHorizontalBar;

  // Percent done, 0..100.
  int PercentDone() const;

  void PropertyChanged(TPropId id) override;
};
