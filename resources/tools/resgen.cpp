// Makes the programs' generated resources into the folder given: the two looping animation
// clips (uncompressed 8-bit AVI, which the Windows animation control plays without a codec),
// the program icon (32x32, 32-bit) and the two 16x16 list images (raw 0xAARRGGBB pixels).
// Runs on the build machine; the output is the same on every run.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

void Put16(Bytes& b, std::uint32_t v) {
  b.push_back(std::uint8_t(v));
  b.push_back(std::uint8_t(v >> 8));
}
void Put32(Bytes& b, std::uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
void PutFourCC(Bytes& b, const char* cc) { b.insert(b.end(), cc, cc + 4); }
void Patch32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    b[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}

// A RIFF chunk or list: writes the header, answers where its size goes.
std::size_t Open(Bytes& b, const char* id, const char* listType = nullptr) {
  PutFourCC(b, id);
  std::size_t at = b.size();
  Put32(b, 0);
  if (listType)
    PutFourCC(b, listType);
  return at;
}
void Close(Bytes& b, std::size_t at) {
  Patch32(b, at, std::uint32_t(b.size() - at - 4));
  if (b.size() % 2)
    b.push_back(0);  // RIFF chunks are padded to even sizes
}

struct Rgb {
  std::uint8_t r, g, b;
};

// An 8-bit frame, top row first, with its palette.
struct Clip {
  int width, height;
  std::vector<Rgb> palette;
  std::vector<Bytes> frames;
};

// The AVI layout of the RIFF 'AVI ' form: header list (main header, one video stream with
// its format), the 'movi' list of '00db' frames and the 'idx1' index of keyframes.
Bytes WriteAvi(const Clip& clip, int framesPerSecond) {
  const std::uint32_t stride = std::uint32_t((clip.width + 3) & ~3);
  const std::uint32_t frameSize = stride * std::uint32_t(clip.height);
  const std::uint32_t frames = std::uint32_t(clip.frames.size());
  Bytes b;
  std::size_t riff = Open(b, "RIFF", "AVI ");
  std::size_t hdrl = Open(b, "LIST", "hdrl");
  std::size_t avih = Open(b, "avih");
  Put32(b, std::uint32_t(1000000 / framesPerSecond));  // microseconds per frame
  Put32(b, frameSize * std::uint32_t(framesPerSecond)); // max bytes per second
  Put32(b, 0);                                          // padding granularity
  Put32(b, 0x10);                                       // AVIF_HASINDEX
  Put32(b, frames);
  Put32(b, 0);  // initial frames
  Put32(b, 1);  // streams
  Put32(b, frameSize);
  Put32(b, std::uint32_t(clip.width));
  Put32(b, std::uint32_t(clip.height));
  for (int i = 0; i < 4; ++i)
    Put32(b, 0);  // reserved
  Close(b, avih);
  std::size_t strl = Open(b, "LIST", "strl");
  std::size_t strh = Open(b, "strh");
  PutFourCC(b, "vids");
  PutFourCC(b, "DIB ");
  Put32(b, 0);  // flags
  Put16(b, 0);  // priority
  Put16(b, 0);  // language
  Put32(b, 0);  // initial frames
  Put32(b, 1);  // scale
  Put32(b, std::uint32_t(framesPerSecond));  // rate: rate / scale = frames per second
  Put32(b, 0);  // start
  Put32(b, frames);
  Put32(b, frameSize);
  Put32(b, 0xFFFFFFFF);  // quality: default
  Put32(b, 0);           // sample size: varies
  Put16(b, 0);
  Put16(b, 0);
  Put16(b, std::uint32_t(clip.width));
  Put16(b, std::uint32_t(clip.height));
  Close(b, strh);
  std::size_t strf = Open(b, "strf");
  Put32(b, 40);  // BITMAPINFOHEADER
  Put32(b, std::uint32_t(clip.width));
  Put32(b, std::uint32_t(clip.height));  // positive: bottom-up rows
  Put16(b, 1);                           // planes
  Put16(b, 8);                           // bits per pixel
  Put32(b, 0);                           // BI_RGB
  Put32(b, frameSize);
  Put32(b, 0);
  Put32(b, 0);
  Put32(b, 256);  // colours used
  Put32(b, 0);
  for (int i = 0; i < 256; ++i) {
    Rgb c = i < int(clip.palette.size()) ? clip.palette[std::size_t(i)] : Rgb{0, 0, 0};
    b.push_back(c.b);
    b.push_back(c.g);
    b.push_back(c.r);
    b.push_back(0);
  }
  Close(b, strf);
  Close(b, strl);
  Close(b, hdrl);
  std::size_t movi = Open(b, "LIST", "movi");
  const std::size_t moviType = movi + 4;  // index offsets count from the 'movi' type
  std::vector<std::uint32_t> offsets;
  for (const Bytes& frame : clip.frames) {
    offsets.push_back(std::uint32_t(b.size() - moviType));
    std::size_t chunk = Open(b, "00db");
    for (int y = clip.height - 1; y >= 0; --y) {
      const std::uint8_t* row = frame.data() + std::size_t(y) * std::size_t(clip.width);
      b.insert(b.end(), row, row + clip.width);
      for (std::uint32_t pad = std::uint32_t(clip.width); pad < stride; ++pad)
        b.push_back(0);
    }
    Close(b, chunk);
  }
  Close(b, movi);
  std::size_t idx1 = Open(b, "idx1");
  for (std::uint32_t offset : offsets) {
    PutFourCC(b, "00db");
    Put32(b, 0x10);  // AVIIF_KEYFRAME
    Put32(b, offset);
    Put32(b, frameSize);
  }
  Close(b, idx1);
  Close(b, riff);
  return b;
}

constexpr int kClipWidth = 120, kClipHeight = 32, kClipFrames = 12;
enum : std::uint8_t { kWhite, kNavy, kSky, kYellow, kGrey, kRed, kGreen, kDark };
const std::vector<Rgb> kPalette = {{255, 255, 255}, {0, 0, 128},   {166, 202, 240}, {255, 204, 0},
                                   {160, 160, 164}, {220, 30, 30}, {40, 160, 60},   {64, 64, 64}};

void FillRect(Bytes& f, int x0, int y0, int w, int h, std::uint8_t colour) {
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x)
      if (x >= 0 && x < kClipWidth && y >= 0 && y < kClipHeight)
        f[std::size_t(y) * kClipWidth + std::size_t(x)] = colour;
}

void Folder(Bytes& f, int x, int y) {
  FillRect(f, x, y + 2, 8, 3, kYellow);
  FillRect(f, x, y + 4, 22, 16, kYellow);
  FillRect(f, x, y + 19, 22, 1, kDark);
}

// Clip 2000, data on its way: a page flies from the left folder into the right one.
Clip MovingData() {
  Clip clip{kClipWidth, kClipHeight, kPalette, {}};
  for (int i = 0; i < kClipFrames; ++i) {
    Bytes f(std::size_t(kClipWidth) * kClipHeight, kWhite);
    Folder(f, 6, 6);
    Folder(f, kClipWidth - 28, 6);
    int x = 26 + (kClipWidth - 26 - 40) * i / (kClipFrames - 1);
    int y = 12 - int(8 * std::sin(3.14159265 * i / (kClipFrames - 1)));
    FillRect(f, x, y, 12, 14, kGrey);
    FillRect(f, x + 1, y + 1, 10, 12, kWhite);
    for (int line = 0; line < 4; ++line)
      FillRect(f, x + 2, y + 3 + 3 * line, 8, 1, kNavy);
    clip.frames.push_back(std::move(f));
  }
  return clip;
}

// Clip 2001, looking the drive over: a bar sweeps back and forth over a row of blocks.
Clip Preparing() {
  Clip clip{kClipWidth, kClipHeight, kPalette, {}};
  for (int i = 0; i < kClipFrames; ++i) {
    Bytes f(std::size_t(kClipWidth) * kClipHeight, kWhite);
    for (int block = 0; block < 10; ++block)
      FillRect(f, 6 + block * 11, 10, 9, 12, block % 3 == 0 ? kSky : kGrey);
    int phase = i < kClipFrames / 2 ? i : kClipFrames - 1 - i;
    int x = 4 + phase * (kClipWidth - 14) / (kClipFrames / 2 - 1);
    FillRect(f, x, 4, 6, 24, kNavy);
    clip.frames.push_back(std::move(f));
  }
  return clip;
}

using Pixels = std::vector<std::uint32_t>;  // 0xAARRGGBB, top row first

// A thumb on a 16x16 field: fist and raised (or lowered) thumb.
Pixels Thumb(bool up, std::uint32_t colour) {
  Pixels p(256, 0);
  auto set = [&](int x, int y) {
    if (!up)
      y = 15 - y;
    p[std::size_t(y) * 16 + std::size_t(x)] = colour;
  };
  for (int y = 7; y < 15; ++y)
    for (int x = 3; x < 13; ++x)
      set(x, y);
  for (int y = 1; y < 7; ++y)
    for (int x = 6; x < 9; ++x)
      set(x, y);
  return p;
}

// A 32x32 icon: a drive in navy with a sky-blue label and a red lamp.
Pixels IconPixels() {
  Pixels p(32 * 32, 0);
  for (int y = 8; y < 26; ++y)
    for (int x = 2; x < 30; ++x)
      p[std::size_t(y) * 32 + std::size_t(x)] = 0xFF000080;
  for (int y = 11; y < 18; ++y)
    for (int x = 5; x < 22; ++x)
      p[std::size_t(y) * 32 + std::size_t(x)] = 0xFFA6CAF0;
  for (int y = 20; y < 23; ++y)
    for (int x = 24; x < 27; ++x)
      p[std::size_t(y) * 32 + std::size_t(x)] = 0xFFDC1E1E;
  return p;
}

// The .ico layout: directory, one entry, and the image as a bottom-up 32-bit DIB of twice
// the height followed by the 1-bit AND mask (all zero: the alpha channel decides).
Bytes WriteIcon(const Pixels& pixels, int size) {
  Bytes image;
  Put32(image, 40);
  Put32(image, std::uint32_t(size));
  Put32(image, std::uint32_t(size * 2));
  Put16(image, 1);
  Put16(image, 32);
  Put32(image, 0);
  Put32(image, 0);
  Put32(image, 0);
  Put32(image, 0);
  Put32(image, 0);
  Put32(image, 0);
  for (int y = size - 1; y >= 0; --y)
    for (int x = 0; x < size; ++x)
      Put32(image, pixels[std::size_t(y * size + x)]);
  const int maskStride = ((size + 31) / 32) * 4;
  image.insert(image.end(), std::size_t(maskStride * size), 0);
  Bytes b;
  Put16(b, 0);  // reserved
  Put16(b, 1);  // icon
  Put16(b, 1);  // one image
  b.push_back(std::uint8_t(size));
  b.push_back(std::uint8_t(size));
  b.push_back(0);  // colours: not paletted
  b.push_back(0);
  Put16(b, 1);   // planes
  Put16(b, 32);  // bits per pixel
  Put32(b, std::uint32_t(image.size()));
  Put32(b, 6 + 16);  // image offset
  b.insert(b.end(), image.begin(), image.end());
  return b;
}

Bytes RawPixels(const Pixels& p) {
  Bytes b;
  for (std::uint32_t v : p)
    Put32(b, v);
  return b;
}

bool Save(const std::string& path, const Bytes& data) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::perror(path.c_str());
    return false;
  }
  bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  ok = std::fclose(f) == 0 && ok;
  if (!ok)
    std::fprintf(stderr, "resgen: cannot write %s\n", path.c_str());
  return ok;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: resgen <output folder>\n");
    return 2;
  }
  const std::string out = argv[1];
  bool ok = Save(out + "/clip2000.avi", WriteAvi(MovingData(), 8)) &&
            Save(out + "/clip2001.avi", WriteAvi(Preparing(), 8)) &&
            Save(out + "/kit.ico", WriteIcon(IconPixels(), 32)) &&
            Save(out + "/thumb_down.rgba", RawPixels(Thumb(false, 0xFFDC1E1E))) &&
            Save(out + "/thumb_up.rgba", RawPixels(Thumb(true, 0xFF28A03C)));
  return ok ? 0 : 1;
}
