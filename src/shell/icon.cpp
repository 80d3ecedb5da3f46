#include "shell/icon.h"

#include "shell/icon_data.h"

#include <X11/Shell.h>
#include <X11/Xutil.h>

#include <vector>

namespace {

// A colour component of 0 to 255 placed in a visual's mask, such as 0xff0000 or 0xf800.
unsigned long Component(unsigned value, unsigned long mask) {
  int shift = 0;
  while (!(mask & 1)) {
    mask >>= 1;
    ++shift;
  }
  return ((value * mask + 127) / 255) << shift;
}

} // namespace

void SetIcon(Widget shell) {
  Display *display = XtDisplay(shell);
  Screen *screen = XtScreen(shell);
  Visual *visual = DefaultVisualOfScreen(screen);
  if (visual->c_class != TrueColor && visual->c_class != DirectColor)
    return;
  const int depth = DefaultDepthOfScreen(screen);

  // The image in the client's own byte order, 32 bits a pixel whatever the depth.
  std::vector<char> bytes(kIconSize * kIconSize * 4);
  XImage image{};
  image.width = image.height = kIconSize;
  image.format = ZPixmap;
  image.data = bytes.data();
  image.byte_order = ImageByteOrder(display);
  image.bitmap_unit = image.bitmap_pad = 32;
  image.bitmap_bit_order = BitmapBitOrder(display);
  image.depth = depth;
  image.bytes_per_line = kIconSize * 4;
  image.bits_per_pixel = 32;
  image.red_mask = visual->red_mask;
  image.green_mask = visual->green_mask;
  image.blue_mask = visual->blue_mask;
  if (!XInitImage(&image))
    return;
  for (int y = 0; y < kIconSize; ++y)
    for (int x = 0; x < kIconSize; ++x) {
      const unsigned char *rgb = &kIconRgb[(y * kIconSize + x) * 3];
      XPutPixel(&image, x, y,
                Component(rgb[0], visual->red_mask) | Component(rgb[1], visual->green_mask) |
                    Component(rgb[2], visual->blue_mask));
    }

  const Pixmap pixmap = XCreatePixmap(display, RootWindowOfScreen(screen), kIconSize, kIconSize,
                                      static_cast<unsigned>(depth));
  const GC gc = XCreateGC(display, pixmap, 0, nullptr);
  XPutImage(display, pixmap, gc, &image, 0, 0, 0, 0, kIconSize, kIconSize);
  XFreeGC(display, gc);
  XtVaSetValues(shell, XtNiconPixmap, pixmap, nullptr);
}
