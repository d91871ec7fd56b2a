// Colours and fonts of the class library's controls: Windows colour values (0x00BBGGRR, or
// a system colour index with the high byte set) and the font a form resource gives a control.
#pragma once

#include <cstdint>

#include "classlib/System.h"

using TColor = std::int32_t;

constexpr TColor clSystemColor = static_cast<TColor>(0xFF000000u);

constexpr TColor clBlack = 0x000000, clMaroon = 0x000080, clGreen = 0x008000, clOlive = 0x008080,
                 clNavy = 0x800000, clPurple = 0x800080, clTeal = 0x808000, clGray = 0x808080,
                 clSilver = 0xC0C0C0, clRed = 0x0000FF, clLime = 0x00FF00, clYellow = 0x00FFFF,
                 clBlue = 0xFF0000, clFuchsia = 0xFF00FF, clAqua = 0xFFFF00, clWhite = 0xFFFFFF,
                 clMoneyGreen = 0xC0DCC0, clSkyBlue = 0xF0CAA6, clCream = 0xF0FBFF, clMedGray = 0xA4A0A0;

// System colours: the low byte is the Windows COLOR_* index.
constexpr TColor clScrollBar = clSystemColor | 0, clBackground = clSystemColor | 1,
                 clWindow = clSystemColor | 5, clWindowText = clSystemColor | 8,
                 clBtnFace = clSystemColor | 15, clBtnShadow = clSystemColor | 16,
                 clGrayText = clSystemColor | 17, clBtnText = clSystemColor | 18,
                 clHighlight = clSystemColor | 13, clHighlightText = clSystemColor | 14,
                 cl3DDkShadow = clSystemColor | 21, cl3DLight = clSystemColor | 22,
                 clInfoBk = clSystemColor | 24;

constexpr bool IsSystemColor(TColor c) { return (static_cast<std::uint32_t>(c) & 0xFF000000u) != 0; }

enum TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
// A set of styles, one bit per TFontStyle.
using TFontStyles = unsigned;
constexpr TFontStyles FontStyle(TFontStyle s) { return 1u << s; }

// Height < 0 is the character height in pixels (the form resources' way); > 0 the cell height.
struct TFont {
  AnsiString Name = "Tahoma";
  int Height = -11;
  TColor Color = clWindowText;
  TFontStyles Style = 0;

  bool Bold() const { return (Style & FontStyle(fsBold)) != 0; }
  // Size in points at 96 pixels per inch.
  int Size() const { return Height < 0 ? (-Height * 72 + 48) / 96 : Height; }
  void SetSize(int points) { Height = -(points * 96 + 36) / 72; }

  bool operator==(const TFont&) const = default;
};
