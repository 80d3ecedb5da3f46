// The window's icon: the shell's WM_HINTS name a pixmap that shows the 48 pixel PNG of the icon,
// as netpbm's pngtopnm decodes it.
#include "app_fixture.h"

#include <X11/Xutil.h>

#include <cstdio>
#include <memory>

namespace {

struct Picture {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
};

Picture Decode(const char *png) {
  Picture picture;
  const std::string command = std::string("pngtopnm '") + png + "'";
  std::unique_ptr<FILE, int (*)(FILE *)> pipe(popen(command.c_str(), "r"), pclose);
  int max = 0;
  if (!pipe || std::fscanf(pipe.get(), "P6 %d %d %d", &picture.width, &picture.height, &max) != 3 ||
      max != 255 || std::fgetc(pipe.get()) == EOF)
    return {};
  picture.rgb.resize(picture.width * picture.height * 3);
  if (std::fread(picture.rgb.data(), 1, picture.rgb.size(), pipe.get()) != picture.rgb.size())
    return {};
  return picture;
}

class Icon : public QuarnApp {};

TEST_F(Icon, WindowIconIsTheIconsPicture) {
  const Picture picture = Decode(QUARN_ICON_PNG);
  ASSERT_EQ(picture.width, 48) << "pngtopnm could not read " << QUARN_ICON_PNG;
  ASSERT_EQ(picture.height, 48);
  Start();

  XWMHints *hints = XGetWMHints(display(), XtWindow(toplevel_));
  ASSERT_NE(hints, nullptr) << "the shell has no WM_HINTS";
  const bool has_pixmap = hints->flags & IconPixmapHint;
  const Pixmap pixmap = hints->icon_pixmap;
  XFree(hints);
  ASSERT_TRUE(has_pixmap) << "WM_HINTS carry no icon pixmap";

  Window root;
  int x, y;
  unsigned width, height, border, depth;
  ASSERT_TRUE(XGetGeometry(display(), pixmap, &root, &x, &y, &width, &height, &border, &depth));
  EXPECT_EQ(width, 48u);
  EXPECT_EQ(height, 48u);
  // The private server's 24-bit TrueColor screen: a pixel is 0xRRGGBB.
  const Visual *visual = DefaultVisual(display(), DefaultScreen(display()));
  ASSERT_EQ(depth, 24u);
  ASSERT_EQ(visual->red_mask, 0xff0000u);
  ASSERT_EQ(visual->green_mask, 0x00ff00u);
  ASSERT_EQ(visual->blue_mask, 0x0000ffu);

  XImage *image = XGetImage(display(), pixmap, 0, 0, width, height, AllPlanes, ZPixmap);
  ASSERT_NE(image, nullptr);
  int wrong = 0;
  std::string first;
  for (int py = 0; py < 48; ++py)
    for (int px = 0; px < 48; ++px) {
      const unsigned char *rgb = &picture.rgb[(py * 48 + px) * 3];
      const unsigned long expected = rgb[0] << 16 | rgb[1] << 8 | rgb[2];
      const unsigned long shown = XGetPixel(image, px, py);
      if (shown != expected && wrong++ == 0)
        first = std::to_string(px) + "," + std::to_string(py) + ": " + std::to_string(shown) +
                " instead of " + std::to_string(expected);
    }
  XDestroyImage(image);
  EXPECT_EQ(wrong, 0) << "first at " << first;
}

} // namespace
