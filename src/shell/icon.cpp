// The window's icon at every size that task bars and window managers ask for, from the data that
// tools/icons.sh makes of the PNGs beside the SVG.
#include "shell/icon.h"

#include <X11/Shell.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <iterator>
#include <span>
#include <vector>

namespace {

// 0xAARRGGBB, row by row from the top left.
constexpr std::uint32_t kPixels16[] = {
#include "quarn-16.argb"
};
constexpr std::uint32_t kPixels32[] = {
#include "quarn-32.argb"
};
constexpr std::uint32_t kPixels48[] = {
#include "quarn-48.argb"
};
constexpr std::uint32_t kPixels64[] = {
#include "quarn-64.argb"
};

struct IconImage {
  int size; // width and height
  std::span<const std::uint32_t> pixels;
};

constexpr IconImage kImages[] = {
    {16, kPixels16}, {32, kPixels32}, {48, kPixels48}, {64, kPixels64}};
static_assert(std::size(kPixels16) == 16 * 16 && std::size(kPixels32) == 32 * 32 &&
              std::size(kPixels48) == 48 * 48 && std::size(kPixels64) == 64 * 64);

constexpr IconImage kWindowIcon = kImages[2]; // the WM_HINTS pixmap

constexpr unsigned Channel(std::uint32_t argb, int shift) { return (argb >> shift) & 0xff; }

// A colour component of 0 to 255 placed in a visual's mask, such as 0xff0000 or 0xf800.
unsigned long Component(unsigned value, unsigned long mask) {
  int shift = 0;
  while (!(mask & 1)) {
    mask >>= 1;
    ++shift;
  }
  return ((value * mask + 127) / 255) << shift;
}

// A depth-1 pixmap, in the bitmap file's bit order, of the pixels for which set holds.
template <typename Predicate>
Pixmap Bitmap(Display *display, Window root, const IconImage &image, Predicate set) {
  const int row_bytes = (image.size + 7) / 8;
  std::vector<char> bits(static_cast<std::size_t>(row_bytes * image.size));
  for (int y = 0; y < image.size; ++y)
    for (int x = 0; x < image.size; ++x)
      if (set(image.pixels[static_cast<std::size_t>(y * image.size + x)]))
        bits[static_cast<std::size_t>(y * row_bytes + x / 8)] |= static_cast<char>(1 << (x % 8));
  const auto size = static_cast<unsigned>(image.size);
  return XCreateBitmapFromData(display, root, bits.data(), size, size);
}

// The picture in the screen's own pixel values, on a TrueColor visual only.
Pixmap ColourPixmap(Display *display, Screen *screen, const IconImage &icon) {
  Visual *visual = DefaultVisualOfScreen(screen);
  const int depth = DefaultDepthOfScreen(screen);
  // The image in the client's own byte order, 32 bits a pixel whatever the depth.
  std::vector<char> bytes(static_cast<std::size_t>(icon.size * icon.size * 4));
  XImage image{};
  image.width = image.height = icon.size;
  image.format = ZPixmap;
  image.data = bytes.data();
  image.byte_order = ImageByteOrder(display);
  image.bitmap_unit = image.bitmap_pad = 32;
  image.bitmap_bit_order = BitmapBitOrder(display);
  image.depth = depth;
  image.bytes_per_line = icon.size * 4;
  image.bits_per_pixel = 32;
  image.red_mask = visual->red_mask;
  image.green_mask = visual->green_mask;
  image.blue_mask = visual->blue_mask;
  if (!XInitImage(&image))
    return 0;
  for (int y = 0; y < icon.size; ++y)
    for (int x = 0; x < icon.size; ++x) {
      const std::uint32_t argb = icon.pixels[static_cast<std::size_t>(y * icon.size + x)];
      XPutPixel(&image, x, y,
                Component(Channel(argb, 16), visual->red_mask) |
                    Component(Channel(argb, 8), visual->green_mask) |
                    Component(Channel(argb, 0), visual->blue_mask));
    }
  const auto size = static_cast<unsigned>(icon.size);
  const Pixmap pixmap =
      XCreatePixmap(display, RootWindowOfScreen(screen), size, size, static_cast<unsigned>(depth));
  const GC gc = XCreateGC(display, pixmap, 0, nullptr);
  XPutImage(display, pixmap, gc, &image, 0, 0, 0, 0, size, size);
  XFreeGC(display, gc);
  return pixmap;
}

bool Shown(std::uint32_t argb) { return Channel(argb, 24) >= 128; }

// Dark enough to be drawn in the window manager's icon foreground.
bool Dark(std::uint32_t argb) {
  return 299 * Channel(argb, 16) + 587 * Channel(argb, 8) + 114 * Channel(argb, 0) < 128 * 1000;
}

} // namespace

void SetIcon(Widget shell) {
  Display *display = XtDisplay(shell);
  Screen *screen = XtScreen(shell);
  const Window root = RootWindowOfScreen(screen);
  Pixmap pixmap = 0;
  if (DefaultVisualOfScreen(screen)->c_class == TrueColor)
    pixmap = ColourPixmap(display, screen, kWindowIcon);
  if (!pixmap)
    pixmap = Bitmap(display, root, kWindowIcon, Dark);
  const Pixmap mask = Bitmap(display, root, kWindowIcon, Shown);
  XtVaSetValues(shell, XtNiconPixmap, pixmap, XtNiconMask, mask, nullptr);
}

void SetNetWmIcon(Widget shell) {
  // Width, height and the pixels of each image, one CARDINAL each: a long to Xlib.
  std::vector<long> data;
  for (const IconImage &image : kImages) {
    data.push_back(image.size);
    data.push_back(image.size);
    data.insert(data.end(), image.pixels.begin(), image.pixels.end());
  }
  Display *display = XtDisplay(shell);
  XChangeProperty(display, XtWindow(shell), XInternAtom(display, "_NET_WM_ICON", False),
                  XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char *>(data.data()),
                  static_cast<int>(data.size()));
}
