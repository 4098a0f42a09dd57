#include "qt/canvas.h"

#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <QBackingStore>
#include <QGuiApplication>
#include <chrono>
#include <cstdlib>
#include <vector>

namespace standin {
namespace {

class StoreCanvas : public Canvas {
 public:
  explicit StoreCanvas(QWindow* window) : store(window) { store.resize(window->size()); }
  QPainter* begin(const QRegion& region) override {
    store.beginPaint(region);
    painter.begin(store.paintDevice());
    return &painter;
  }
  void present(const QRegion& region) override {
    painter.end();
    store.endPaint();
    store.flush(region);
  }
  const QImage* image() override { return dynamic_cast<QImage*>(store.paintDevice()); }

 private:
  QBackingStore store;
  QPainter painter;
};

// Replies are asked for only while the canvas is made; afterwards the connection carries puts
// one way and completion notices (or an error) back.
template <typename Reply>
using Owned = std::unique_ptr<Reply, decltype(&std::free)>;
template <typename Reply>
Owned<Reply> owned(Reply* r) {
  return Owned<Reply>(r, &std::free);
}

class X11Canvas : public Canvas {
 public:
  ~X11Canvas() override {
    if (painter.isActive()) painter.end();
    if (gc) xcb_free_gc(connection, gc);
    if (segment) xcb_shm_detach(connection, segment);
    if (connection) xcb_disconnect(connection);
    if (memory) shmdt(memory);
  }

  // Null where this display or window cannot take it: no server at DISPLAY, no shared memory
  // there (a remote display), a window this connection cannot see, or pixels not 32-bit xRGB.
  static std::unique_ptr<X11Canvas> open(QWindow* window) {
    std::unique_ptr<X11Canvas> c(new X11Canvas);
    return c->attach(window) ? std::move(c) : nullptr;
  }

  // The last frame's notice has nearly always come by the next frame, so this seldom waits.
  // The image stays, and so does one painter on it: a painter's start on an image costs more
  // than many a frame's painting; saved and restored, each frame gets it in its first state.
  QPainter* begin(const QRegion&) override {
    waitForNotice();
    if (!painter.isActive()) painter.begin(&picture);
    painter.save();
    return &painter;
  }

  void present(const QRegion& region) override {
    painter.restore();
    const QRegion parts = region & picture.rect();
    if (parts.isEmpty()) return;
    puts.clear();
    for (const QRect& r : parts) {
      // A region's rectangles come in bands of rows, left to right: in one band, a rectangle
      // that few pixels part from the one before joins it. The server takes a put for less than
      // it takes for those pixels (the meters' moves make rows of small rectangles), and the
      // picture holds what the window shows between them too.
      if (!puts.empty() && puts.back().y() == r.y() && puts.back().height() == r.height() &&
          (r.left() - puts.back().right() - 1) * r.height() <= mostJoined) {
        puts.back().setRight(r.right());
      } else {
        puts.push_back(r);
      }
    }
    for (size_t i = 0; i < puts.size(); ++i) {
      // Only the last put asks for a notice: the server takes requests in order, so when it has
      // read the last one it has read them all.
      const QRect& r = puts[i];
      xcb_shm_put_image(connection, target, gc, picture.width(), picture.height(), r.x(), r.y(), r.width(),
                        r.height(), r.x(), r.y(), depth, XCB_IMAGE_FORMAT_Z_PIXMAP, i + 1 == puts.size(), segment, 0);
    }
    inFlight = true;
    xcb_flush(connection);
  }

  const QImage* image() override { return &picture; }
  uint32_t* clientRows(int top) override {
    if (top < 0 || top >= picture.height()) return nullptr;
    return static_cast<uint32_t*>(memory) + static_cast<size_t>(top) * picture.width();
  }
  void waitUntilRead() override { waitForNotice(); }

 private:
  xcb_connection_t* connection = nullptr;
  xcb_window_t target = 0;
  xcb_gcontext_t gc = 0;
  xcb_shm_seg_t segment = 0;
  uint8_t completion = 0;  // the notice's event code on this connection
  uint8_t depth = 0;
  void* memory = nullptr;
  QImage picture;
  QPainter painter;
  bool inFlight = false;  // a frame was put whose notice has not come
  std::vector<QRect> puts;  // a frame's, in room that stays for the next
  // Pixels between two rectangles of a band that a put of both together may send again.
  static constexpr int mostJoined = 512;

  X11Canvas() = default;

  bool attach(QWindow* window) {
    connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) return false;
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(connection, &xcb_shm_id);
    if (!shm || !shm->present) return false;
    completion = shm->first_event + XCB_SHM_COMPLETION;
    target = static_cast<xcb_window_t>(window->winId());
    auto geometry = owned(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, target), nullptr));
    auto attributes = owned(
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, target), nullptr));
    if (!geometry || !attributes || !xRgb32(geometry->depth, attributes->visual)) return false;
    depth = geometry->depth;
    const QSize size = window->size();
    if (geometry->width != size.width() || geometry->height != size.height()) return false;
    return share(size);
  }

  // Whether the window's pixels are 0x..RRGGBB in 32 bits, little end first: QImage's RGB32.
  bool xRgb32(uint8_t windowDepth, xcb_visualid_t visual) const {
    const xcb_setup_t* setup = xcb_get_setup(connection);
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST || windowDepth != 24) return false;
    bool thirtyTwoBits = false;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f)) {
      if (f.data->depth == windowDepth) thirtyTwoBits = f.data->bits_per_pixel == 32;
    }
    if (!thirtyTwoBits) return false;
    for (auto s = xcb_setup_roots_iterator(setup); s.rem; xcb_screen_next(&s)) {
      for (auto d = xcb_screen_allowed_depths_iterator(s.data); d.rem; xcb_depth_next(&d)) {
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
          if (v.data->visual_id != visual) continue;
          return v.data->red_mask == 0xFF0000 && v.data->green_mask == 0xFF00 && v.data->blue_mask == 0xFF;
        }
      }
    }
    return false;
  }

  // The image's memory, shared with the server; it is marked for removal as soon as the server
  // holds it, so that it goes with the last of the two to let go of it.
  bool share(const QSize& size) {
    const size_t bytes = size_t(size.width()) * size.height() * 4;
    int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return false;
    memory = shmat(id, nullptr, 0);
    if (memory == reinterpret_cast<void*>(-1)) {
      memory = nullptr;
      shmctl(id, IPC_RMID, nullptr);
      return false;
    }
    xcb_shm_seg_t seg = xcb_generate_id(connection);
    auto refused = owned(xcb_request_check(connection, xcb_shm_attach_checked(connection, seg, id, true)));
    shmctl(id, IPC_RMID, nullptr);
    if (refused) return false;
    segment = seg;
    gc = xcb_generate_id(connection);
    const uint32_t noExposures = 0;
    xcb_create_gc(connection, gc, target, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
    picture = QImage(static_cast<uchar*>(memory), size.width(), size.height(), size.width() * 4,
                     QImage::Format_RGB32);
    return !xcb_connection_has_error(connection);
  }

  // Reads the notices that have come. An error (the window gone before its last frame was read)
  // means no notice will come for that frame; nor will anything on a connection that broke.
  void takeNotices() {
    // One read of the socket takes all that has come; the rest is already in xcb's queue.
    for (xcb_generic_event_t* e = xcb_poll_for_event(connection); e; e = xcb_poll_for_queued_event(connection)) {
      const uint8_t type = e->response_type & 0x7F;
      if (type == completion || type == 0) inFlight = false;
      std::free(e);
    }
    if (xcb_connection_has_error(connection)) inFlight = false;
  }

  // Until the server has read the last frame; a server that never says so holds the window for
  // a fifth of a second at most, and the frame is painted regardless.
  void waitForNotice() {
    if (!inFlight) return;
    takeNotices();
    if (!inFlight) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    pollfd socket{xcb_get_file_descriptor(connection), POLLIN, 0};
    while (inFlight) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      poll(&socket, 1, static_cast<int>(left.count()) + 1);
      takeNotices();
    }
    inFlight = false;
  }
};

}  // namespace

std::unique_ptr<Canvas> makeCanvas(QWindow* window) {
  if (QGuiApplication::platformName() == "xcb" && window->devicePixelRatio() == 1 &&
      !qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) {
    if (auto c = X11Canvas::open(window)) return c;
  }
  return std::make_unique<StoreCanvas>(window);
}

}  // namespace standin
