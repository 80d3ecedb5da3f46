// End to end under a real window manager: mwm frames the quarn binary on a private server, shows
// its name as the title, and its close, made as a user makes it, ends quarn like File > Quit.
#include <gtest/gtest.h>

#include "session.h"
#include "support/process.h"

#include <X11/Xatom.h>

#include <csignal>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace e2e {
namespace {

// mwm on the current DISPLAY, stopped on destruction. It finds no .mwmrc in the private HOME and
// so runs on its system configuration, where Alt+F4 and the window menu's Close are f.kill.
class WindowManager {
public:
  explicit WindowManager(const std::vector<std::string> &args = {}) {
    SpawnOptions options;
    options.argv = {"mwm"};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.quiet = true;
    options.end_with_parent = true;
    pid_ = Spawn(options);
  }
  // mwm catches SIGTERM to quit at its own pace, which can be never without further events.
  ~WindowManager() { EndChild(pid_, SIGKILL); }
  WindowManager(const WindowManager &) = delete;
  pid_t pid() const { return pid_; }
  WindowManager &operator=(const WindowManager &) = delete;

private:
  pid_t pid_ = -1;
};

// The viewable client window whose WM_CLASS instance is name, anywhere under the root, or 0.
Window FindClient(Display *display, const std::string &name) {
  return FindInTree(display, DefaultRootWindow(display), [&](Window w) {
    XClassHint hint{};
    if (!XGetClassHint(display, w, &hint))
      return false;
    const bool match = hint.res_name && name == hint.res_name;
    XFree(hint.res_name);
    XFree(hint.res_class);
    return match;
  });
}

// The window manager's frame around a client: its ancestor just below the root, or 0 while the
// client is still a child of the root itself.
Window Frame(Display *display, Window client) {
  const Window root = DefaultRootWindow(display);
  Window frame = client;
  for (Window up = Parent(display, frame); up && up != root; up = Parent(display, up))
    frame = up;
  return frame == client || Parent(display, frame) != root ? 0 : frame;
}

bool Inside(Display *display, Window w, Window ancestor) {
  for (; w && w != PointerRoot; w = Parent(display, w))
    if (w == ancestor)
      return true;
  return false;
}

std::string Title(Display *display, Window client) {
  char *name = nullptr;
  if (!XFetchName(display, client, &name) || !name)
    return {};
  std::string title = name;
  XFree(name);
  return title;
}

// The frame's decoration above the client, title bar included, as pixels.
Pixels TitleStrip(Display *display, Window frame, Window client) {
  int client_x, client_y, frame_x, frame_y;
  RootPosition(display, client, &client_x, &client_y);
  RootPosition(display, frame, &frame_x, &frame_y);
  return Grab(display, frame, 0, 0, Geometry(display, frame).width, client_y - frame_y);
}

class UnderMwm : public QuarnSession {
protected:
  void TearDown() override {
    quarn_.reset();
    wm_.reset();
    QuarnSession::TearDown();
  }

  // Starts mwm and quarn and waits until mwm has framed quarn's shell.
  void Launch(const std::vector<std::string> &wm_args = {}) {
    wm_ = std::make_unique<WindowManager>(wm_args);
    quarn_ = std::make_unique<QuarnProcess>();
    ASSERT_TRUE(WaitUntil([&] {
      shell_ = FindClient(display_, "quarn");
      frame_ = shell_ ? Frame(display_, shell_) : 0;
      return frame_ && Viewable(display_, frame_);
    })) << "mwm did not frame quarn's window";
  }

  // A plain window of the shell's size, titled title, framed by mwm at the given place.
  Window FramedWindow(const char *title, int x, int y) {
    const Box shell = Geometry(display_, shell_);
    const Window w = XCreateSimpleWindow(display_, DefaultRootWindow(display_), x, y, shell.width,
                                         shell.height, 0, 0, WhitePixel(display_, 0));
    XStoreName(display_, w, title);
    XClassHint hint{const_cast<char *>("reference"), const_cast<char *>("Reference")};
    XSetClassHint(display_, w, &hint);
    XSizeHints size{};
    size.flags = USPosition;
    size.x = x, size.y = y;
    XSetWMNormalHints(display_, w, &size);
    XMapWindow(display_, w);
    XSync(display_, False);
    EXPECT_TRUE(WaitUntil([&] {
      return Frame(display_, w) && Viewable(display_, Frame(display_, w));
    })) << "mwm did not frame the window titled "
        << title;
    return w;
  }

  // Waits for quarn to end by itself with status 0 and its window to leave the server.
  void ExpectQuit() {
    int status = -1;
    ASSERT_TRUE(quarn_->WaitForExit(&status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
    EXPECT_TRUE(WaitUntil([&] { return FindClient(display_, "quarn") == 0; }))
        << "quarn's window outlived it";
    EXPECT_EQ(quarn_->output(), "");
  }

  std::unique_ptr<WindowManager> wm_;
  Window shell_ = 0, frame_ = 0;
};

TEST_F(UnderMwm, TitleIsTheProgramName) {
  // Focus follows the pointer, so with the pointer on the bare root every frame is drawn alike.
  ASSERT_NO_FATAL_FAILURE(Launch({"-xrm", "Mwm*keyboardFocusPolicy: pointer"}));
  EXPECT_EQ(Title(display_, shell_), "quarn");

  // What mwm draws: the title bar of a window named "quarn", and not that of one named after
  // the class.
  const Window same = FramedWindow("quarn", 640, 0);
  const Window other = FramedWindow("Gorvane", 0, 540);
  MovePointer(display_, 1270, 1015);
  Pixels shown, expected, unlike;
  EXPECT_TRUE(WaitUntil([&] {
    shown = TitleStrip(display_, frame_, shell_);
    expected = TitleStrip(display_, Frame(display_, same), same);
    unlike = TitleStrip(display_, Frame(display_, other), other);
    return shown.width > 0 && shown.height > 0 && shown.width == expected.width &&
           shown.values == expected.values && shown.values != unlike.values;
  })) << "mwm's title bar of quarn ("
      << shown.width << "x" << shown.height << ") is not that of a window named quarn ("
      << expected.width << "x" << expected.height << ")";
}

TEST_F(UnderMwm, AltF4EndsWithStatusZero) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  // mwm gives a newly framed window the keyboard focus; Alt+F4 goes to the focused window.
  ASSERT_TRUE(WaitUntil([&] {
    Window focus;
    int revert;
    XGetInputFocus(display_, &focus, &revert);
    return Inside(display_, focus, shell_);
  })) << "quarn did not get the keyboard focus";
  PressChord(display_, "Alt_L", "F4");
  ExpectQuit();
}

TEST_F(UnderMwm, WindowMenuCloseEndsWithStatusZero) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  // The posted menu is an override-redirect window; Close is its last entry.
  const auto posted_menu = [&] {
    Window menu = 0;
    for (Window top : Children(display_, DefaultRootWindow(display_))) {
      const auto attributes = Attributes(display_, top);
      if (attributes && attributes->override_redirect && attributes->map_state == IsViewable &&
          attributes->width > 20 && attributes->height > 100)
        menu = top;
    }
    return menu;
  };
  // The window menu button is the square at the left end of the title bar. mwm may still be
  // placing the frame it has just mapped, so a click that posts nothing is made again, at the
  // frame's place by then.
  Window menu = 0;
  ASSERT_TRUE(WaitUntil(
      [&] {
        int shell_x, shell_y, frame_x, frame_y;
        RootPosition(display_, shell_, &shell_x, &shell_y);
        RootPosition(display_, frame_, &frame_x, &frame_y);
        const int border = shell_x - frame_x, title_height = shell_y - frame_y - border;
        Click(display_, shell_x + title_height / 2, frame_y + border + title_height / 2);
        if (!WaitUntil([&] { return (menu = posted_menu()) != 0; },
                       std::chrono::milliseconds(1000)))
          return false;
        // On a loaded machine the menu of an earlier click may show only now, and this click
        // take it down again: it counts once mwm has handled every click and it is still there.
        EXPECT_TRUE(WaitUntil([&] {
          return RestsOver(wm_->pid(), [&] { XSync(display_, False); });
        })) << "mwm did not come to rest";
        return (menu = posted_menu()) != 0;
      },
      std::chrono::milliseconds(4 * kTimeout)))
      << "the window menu did not open";
  const Box box = Geometry(display_, menu);
  Click(display_, box.x + box.width / 4, box.y + box.height - 10);
  ExpectQuit();
}

} // namespace
} // namespace e2e
