// The window's icon against the PNGs as netpbm decodes them: the WM_HINTS pixmap and mask on
// screens of every kind, and _NET_WM_ICON at every size.
#include "app_fixture.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <cmath>
#include <cstdio>
#include <memory>

namespace {

struct Picture {
  int size = 0;
  std::vector<unsigned char> rgb, alpha;
};

// One netpbm image of pngtopnm's: P6 for the colours, P5 for the alpha channel.
std::vector<unsigned char> Netpbm(const std::string &command, const char *magic, int channels,
                                  int *size) {
  std::unique_ptr<FILE, int (*)(FILE *)> pipe(popen(command.c_str(), "r"), pclose);
  char kind[3] = {};
  int width = 0, height = 0, max = 0;
  if (!pipe || std::fscanf(pipe.get(), "%2s %d %d %d", kind, &width, &height, &max) != 4 ||
      std::string(kind) != magic || width != height || max != 255 || std::fgetc(pipe.get()) == EOF)
    return {};
  std::vector<unsigned char> bytes(static_cast<size_t>(width * height * channels));
  if (std::fread(bytes.data(), 1, bytes.size(), pipe.get()) != bytes.size())
    return {};
  *size = width;
  return bytes;
}

Picture Decode(int size) {
  const std::string png = std::string(QUARN_ICONS) + "/quarn-" + std::to_string(size) + ".png";
  Picture picture;
  int alpha_size = 0;
  picture.rgb = Netpbm("pngtopnm '" + png + "'", "P6", 3, &picture.size);
  picture.alpha = Netpbm("pngtopnm -alpha '" + png + "'", "P5", 1, &alpha_size);
  if (picture.size != size || alpha_size != size)
    return {};
  return picture;
}

// The pixmap's pixels, or nothing; depth receives its depth.
std::vector<unsigned long> PixmapPixels(Display *display, Pixmap pixmap, unsigned size,
                                        unsigned *depth) {
  Window root;
  int x, y;
  unsigned width, height, border;
  if (!XGetGeometry(display, pixmap, &root, &x, &y, &width, &height, &border, depth) ||
      width != size || height != size)
    return {};
  XImage *image = XGetImage(display, pixmap, 0, 0, size, size, AllPlanes, ZPixmap);
  if (!image)
    return {};
  std::vector<unsigned long> pixels;
  for (unsigned py = 0; py < size; ++py)
    for (unsigned px = 0; px < size; ++px)
      pixels.push_back(XGetPixel(image, static_cast<int>(px), static_cast<int>(py)));
  XDestroyImage(image);
  return pixels;
}

// How many pixels differ, and where the first of them is.
std::string Differences(const std::vector<unsigned long> &shown,
                        const std::vector<unsigned long> &expected, int size) {
  if (shown.size() != expected.size())
    return std::to_string(shown.size()) + " pixels instead of " + std::to_string(expected.size());
  int wrong = 0;
  std::string first;
  for (size_t i = 0; i < shown.size(); ++i)
    if (shown[i] != expected[i] && wrong++ == 0)
      first = std::to_string(i % size) + "," + std::to_string(i / size) + ": " +
              std::to_string(shown[i]) + " instead of " + std::to_string(expected[i]);
  return wrong ? std::to_string(wrong) + " pixels differ, the first at " + first : "";
}

// A component of 0 to 255 in a mask of n bits, to the nearest value.
unsigned long Scaled(unsigned char value, unsigned long mask) {
  int shift = 0;
  while (!(mask >> shift & 1))
    ++shift;
  const unsigned long top = mask >> shift;
  return static_cast<unsigned long>(std::lround(value * static_cast<double>(top) / 255)) << shift;
}

// The picture as a TrueColor visual shows it.
std::vector<unsigned long> InColour(const Picture &picture, const Visual *visual) {
  std::vector<unsigned long> pixels;
  for (size_t i = 0; i < picture.alpha.size(); ++i) {
    const unsigned char *rgb = &picture.rgb[i * 3];
    pixels.push_back(Scaled(rgb[0], visual->red_mask) | Scaled(rgb[1], visual->green_mask) |
                     Scaled(rgb[2], visual->blue_mask));
  }
  return pixels;
}

// In black and white: 1 where the picture is darker than mid-grey.
std::vector<unsigned long> InBlackAndWhite(const Picture &picture) {
  std::vector<unsigned long> pixels;
  for (size_t i = 0; i < picture.alpha.size(); ++i) {
    const unsigned char *rgb = &picture.rgb[i * 3];
    pixels.push_back(0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2] < 128 ? 1 : 0);
  }
  return pixels;
}

std::vector<unsigned long> Mask(const Picture &picture) {
  std::vector<unsigned long> pixels;
  for (const unsigned char alpha : picture.alpha)
    pixels.push_back(alpha >= 128 ? 1 : 0);
  return pixels;
}

class Icon : public QuarnApp {
protected:
  // The shell's WM_HINTS icon pixmap and mask, 0 where a hint is missing.
  std::pair<Pixmap, Pixmap> Hints() {
    XWMHints *hints = XGetWMHints(display(), XtWindow(toplevel_));
    if (!hints)
      return {0, 0};
    const std::pair<Pixmap, Pixmap> both = {hints->flags & IconPixmapHint ? hints->icon_pixmap : 0,
                                            hints->flags & IconMaskHint ? hints->icon_mask : 0};
    XFree(hints);
    return both;
  }

  // Starts on the screen given and checks the WM_HINTS pixmap against the 48 pixel PNG, as
  // expected of a pixmap of that depth, and the mask against its alpha channel.
  void ExpectWindowIcon(unsigned depth,
                        const std::function<std::vector<unsigned long>(const Picture &)> &shown) {
    const Picture picture = Decode(48);
    ASSERT_EQ(picture.size, 48) << "pngtopnm could not read the 48 pixel icon";
    Start();
    const auto [pixmap, mask] = Hints();
    ASSERT_TRUE(pixmap) << "WM_HINTS carry no icon pixmap";
    ASSERT_TRUE(mask) << "WM_HINTS carry no icon mask";
    unsigned pixmap_depth = 0, mask_depth = 0;
    const std::vector<unsigned long> pixels = PixmapPixels(display(), pixmap, 48, &pixmap_depth);
    EXPECT_EQ(pixmap_depth, depth);
    EXPECT_EQ(Differences(pixels, shown(picture), 48), "");
    const std::vector<unsigned long> mask_pixels = PixmapPixels(display(), mask, 48, &mask_depth);
    EXPECT_EQ(mask_depth, 1u);
    EXPECT_EQ(Differences(mask_pixels, Mask(picture), 48), "");
  }

  const Visual *visual() const { return DefaultVisual(display(), DefaultScreen(display())); }
};

TEST_F(Icon, WindowIconIsTheIconsPictureInTrueColor) {
  ExpectWindowIcon(24, [&](const Picture &picture) {
    EXPECT_EQ(visual()->c_class, TrueColor);
    EXPECT_EQ(visual()->red_mask, 0xff0000u);
    return InColour(picture, visual());
  });
}

// Five and six bits a component: each is rounded to the nearest, not cut short.
TEST_F(Icon, WindowIconOnA16BitScreenRoundsEachComponent) {
  screen_ = "1280x1024x16";
  ExpectWindowIcon(16, [&](const Picture &picture) {
    EXPECT_EQ(visual()->c_class, TrueColor);
    EXPECT_EQ(visual()->green_mask, 0x07e0u);
    return InColour(picture, visual());
  });
}

// Pixel values that name no colour by themselves get the picture in black and white.
struct OtherScreen {
  const char *name, *screen, *visual_class;
  int c_class;
};

void PrintTo(const OtherScreen &screen, std::ostream *out) { *out << screen.name; }

class IconOn : public Icon, public ::testing::WithParamInterface<OtherScreen> {};

TEST_P(IconOn, AnyOtherScreenShowsTheIconInBlackAndWhite) {
  screen_ = GetParam().screen;
  server_options_ = {"-cc", GetParam().visual_class};
  ExpectWindowIcon(1, [&](const Picture &picture) {
    EXPECT_EQ(visual()->c_class, GetParam().c_class);
    return InBlackAndWhite(picture);
  });
}

INSTANTIATE_TEST_SUITE_P(
    Screens, IconOn,
    ::testing::Values(OtherScreen{"DirectColor", "1280x1024x24", "5", DirectColor},
                      OtherScreen{"PseudoColor", "1280x1024x8", "3", PseudoColor},
                      OtherScreen{"StaticGray", "1280x1024x8", "0", StaticGray}),
    [](const auto &info) { return std::string(info.param.name); });

// Task bars read _NET_WM_ICON: width, height and ARGB pixels of each size in turn.
TEST_F(Icon, NetWmIconHoldsEverySizeOfThePicture) {
  Start();
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char *value = nullptr;
  ASSERT_EQ(XGetWindowProperty(display(), XtWindow(toplevel_),
                               XInternAtom(display(), "_NET_WM_ICON", True), 0, 1 << 20, False,
                               XA_CARDINAL, &type, &format, &count, &after, &value),
            Success);
  ASSERT_NE(value, nullptr) << "no _NET_WM_ICON";
  // 32 bits each in a long, which Xlib fills by sign extension.
  std::vector<unsigned long> cardinals;
  for (unsigned long i = 0; i < count; ++i)
    cardinals.push_back(reinterpret_cast<unsigned long *>(value)[i] & 0xffffffffUL);
  XFree(value);
  ASSERT_EQ(type, XA_CARDINAL);
  ASSERT_EQ(format, 32);

  size_t at = 0;
  for (const int size : {16, 32, 48, 64}) {
    SCOPED_TRACE(size);
    const Picture picture = Decode(size);
    ASSERT_EQ(picture.size, size) << "pngtopnm could not read the icon";
    ASSERT_GE(cardinals.size(), at + 2 + size * size);
    EXPECT_EQ(cardinals[at], static_cast<unsigned long>(size));
    EXPECT_EQ(cardinals[at + 1], static_cast<unsigned long>(size));
    std::vector<unsigned long> expected;
    for (size_t i = 0; i < picture.alpha.size(); ++i)
      expected.push_back(static_cast<unsigned long>(picture.alpha[i]) << 24 |
                         picture.rgb[i * 3] << 16 | picture.rgb[i * 3 + 1] << 8 |
                         picture.rgb[i * 3 + 2]);
    const std::vector<unsigned long> shown(cardinals.begin() + at + 2,
                                           cardinals.begin() + at + 2 + size * size);
    EXPECT_EQ(Differences(shown, expected, size), "");
    at += 2 + size * size;
  }
  EXPECT_EQ(at, cardinals.size()) << "more than the four sizes";
}

} // namespace
