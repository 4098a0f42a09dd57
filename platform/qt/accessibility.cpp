#include "accessibility.h"

#include <commctrl.h>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <map>
#include <vector>

#include "user/window.h"

namespace standin {
namespace {

HWND (*windowOfObject)(QObject*) = nullptr;
void (*eventObserver)(QAccessibleEvent*) = nullptr;

void announce(QAccessibleEvent& event) {
  if (eventObserver) eventObserver(&event);
  QAccessible::updateAccessibility(&event);
}

bool isIcon(HWND control) {
  return control->kind == WindowKind::Static && (control->style & SS_TYPEMASK) == SS_ICON;
}

bool overlapsVertically(const RECT& a, const RECT& b) { return a.top < b.bottom && b.top < a.bottom; }

bool contains(const RECT& outer, const RECT& inner) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right && inner.bottom <= outer.bottom;
}

// Progress bars and trackbars show no text of their own: as on the platform, their name is the
// static label just left of them on the same line or, failing that, the smallest group box around
// them, numbered from the left when the box holds several of their kind.
QString labelledName(HWND control) {
  const std::vector<HWND>& siblings = control->parent->children;
  HWND label = nullptr;
  for (HWND s : siblings) {
    if (s->kind != WindowKind::Static || isIcon(s)) continue;
    if (s->rect.right > control->rect.left || !overlapsVertically(s->rect, control->rect)) continue;
    if (!label || s->rect.right > label->rect.right) label = s;
  }
  if (label) {
    QString text = QString::fromUtf8(label->text.c_str()).trimmed();
    if (text.endsWith(':')) text.chop(1);
    return text;
  }
  HWND group = nullptr;
  for (HWND s : siblings) {
    if (s->kind != WindowKind::GroupBox || !contains(s->rect, control->rect)) continue;
    if (!group || width(s->rect) * height(s->rect) < width(group->rect) * height(group->rect)) group = s;
  }
  if (!group) return QString();
  std::vector<HWND> peers;
  for (HWND s : siblings) {
    if (s->kind == control->kind && contains(group->rect, s->rect)) peers.push_back(s);
  }
  QString name = QString::fromUtf8(group->text.c_str());
  if (peers.size() < 2) return name;
  std::sort(peers.begin(), peers.end(), [](HWND a, HWND b) {
    return a->rect.left != b->rect.left ? a->rect.left < b->rect.left : a->rect.top < b->rect.top;
  });
  auto at = std::find(peers.begin(), peers.end(), control) - peers.begin();
  return name + ' ' + QString::number(at + 1);
}

class WindowAccessible;

class ControlAccessible : public QAccessibleInterface,
                          public QAccessibleActionInterface,
                          public QAccessibleValueInterface {
 public:
  ControlAccessible(WindowAccessible* owner, HWND control) : owner(owner), control(control) {}

  bool isValid() const override { return isLive(control); }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override;
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* parent() const override;
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }

  QString text(QAccessible::Text t) const override {
    if (t != QAccessible::Name || !isValid()) return QString();
    switch (control->kind) {
      case WindowKind::Progress: case WindowKind::Trackbar: return labelledName(control);
      case WindowKind::Static: return isIcon(control) ? QString() : QString::fromUtf8(control->text.c_str());
      default: return QString::fromUtf8(control->text.c_str());
    }
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override;

  QAccessible::Role role() const override {
    switch (control->kind) {
      case WindowKind::Button: return QAccessible::PushButton;
      case WindowKind::GroupBox: return QAccessible::Grouping;
      case WindowKind::Static: return isIcon(control) ? QAccessible::Graphic : QAccessible::StaticText;
      case WindowKind::Progress: return QAccessible::ProgressBar;
      case WindowKind::Trackbar: return QAccessible::Slider;
      default: return QAccessible::Client;
    }
  }

  QAccessible::State state() const override {
    QAccessible::State s;
    if (!isValid()) {
      s.invalid = true;
      return s;
    }
    s.invisible = !(control->style & WS_VISIBLE);
    s.disabled = (control->style & WS_DISABLED) != 0;
    bool takesFocus = control->kind == WindowKind::Button || control->kind == WindowKind::Trackbar;
    s.focusable = takesFocus;
    s.focused = takesFocus && control->parent->focus == control;
    if (control->kind == WindowKind::Button) {
      s.pressed = control->pressed;
      s.defaultButton = (control->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
    }
    s.readOnly = control->kind == WindowKind::Progress;
    return s;
  }

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ActionInterface && control->kind == WindowKind::Button) {
      return static_cast<QAccessibleActionInterface*>(this);
    }
    if (type == QAccessible::ValueInterface &&
        (control->kind == WindowKind::Progress || control->kind == WindowKind::Trackbar)) {
      return static_cast<QAccessibleValueInterface*>(this);
    }
    return nullptr;
  }

  // A press is the click a user would make in the middle of the button.
  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& action) override {
    if (action != pressAction() || !isValid()) return;
    LPARAM middle = static_cast<LPARAM>((width(control->rect) / 2) | ((height(control->rect) / 2) << 16));
    PostMessageA(control, WM_LBUTTONDOWN, 0, middle);
    PostMessageA(control, WM_LBUTTONUP, 0, middle);
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

  QVariant currentValue() const override { return isValid() ? control->position : 0; }
  QVariant minimumValue() const override { return isValid() ? std::min(control->rangeMin, control->rangeMax) : 0; }
  QVariant maximumValue() const override { return isValid() ? std::max(control->rangeMin, control->rangeMax) : 0; }
  QVariant minimumStepSize() const override { return 1; }
  // Setting the slider is what a key would do: the new position, then the end of the move, so
  // the dialog reads the position as it does after the user's keys.
  void setCurrentValue(const QVariant& value) override {
    if (!isValid() || control->kind != WindowKind::Trackbar) return;
    PostMessageA(control, TBM_SETPOS, TRUE, value.toInt());
    PostMessageA(control->parent, (control->style & TBS_VERT) ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0),
                 reinterpret_cast<LPARAM>(control));
  }

 private:
  WindowAccessible* owner;
  HWND control;
};

std::map<QWidget*, WindowAccessible*>& liveWindows() {
  static std::map<QWidget*, WindowAccessible*> windows;
  return windows;
}

class WindowAccessible : public QAccessibleWidget {
 public:
  WindowAccessible(QWidget* widget, HWND window) : QAccessibleWidget(widget, QAccessible::Dialog), hwnd(window) {
    liveWindows()[widget] = this;
    for (HWND c : hwnd->children) announced[c] = c->position;
    lastFocus = hwnd->focus;
    meterTimer.setInterval(meterAnnounceMs);
    QObject::connect(&meterTimer, &QTimer::timeout, [this] { announceMeters(); });
    meterTimer.start();
  }
  ~WindowAccessible() override {
    liveWindows().erase(widgetShown);
    for (auto& [control, id] : ids) QAccessible::deleteAccessibleInterface(id);
  }

  QWidget* shownBy() const { return widget(); }

  bool isValid() const override { return QAccessibleWidget::isValid() && isLive(hwnd); }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name && isValid()) return QString::fromUtf8(hwnd->text.c_str());
    return QAccessibleWidget::text(t);
  }
  int childCount() const override { return isValid() ? static_cast<int>(hwnd->children.size()) : 0; }
  QAccessibleInterface* child(int index) const override {
    if (index < 0 || index >= childCount()) return nullptr;
    return interfaceOf(hwnd->children[static_cast<size_t>(index)]);
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    for (int i = 0; i < childCount(); ++i) {
      auto found = ids.find(hwnd->children[static_cast<size_t>(i)]);
      if (found != ids.end() && QAccessible::accessibleInterface(found->second) == child) return i;
    }
    return -1;
  }
  QAccessibleInterface* focusChild() const override {
    return isValid() && hwnd->focus ? interfaceOf(hwnd->focus) : nullptr;
  }
  // The controls take the point before the group boxes they sit in.
  QAccessibleInterface* childAt(int x, int y) const override {
    if (!isValid()) return nullptr;
    QPoint p = widget()->mapFromGlobal(QPoint(x, y));
    for (bool groups : {false, true}) {
      for (HWND c : hwnd->children) {
        if ((c->kind == WindowKind::GroupBox) != groups || !(c->style & WS_VISIBLE)) continue;
        const RECT& r = c->rect;
        if (p.x() >= r.left && p.x() < r.right && p.y() >= r.top && p.y() < r.bottom) return interfaceOf(c);
      }
    }
    return nullptr;
  }

  QAccessibleInterface* interfaceOf(HWND control) const {
    auto found = ids.find(control);
    if (found != ids.end()) return QAccessible::accessibleInterface(found->second);
    auto* made = new ControlAccessible(const_cast<WindowAccessible*>(this), control);
    ids[control] = QAccessible::registerAccessibleInterface(made);
    return made;
  }

  void controlChanged(HWND control) {
    if (!isValid() || control->kind == WindowKind::Progress) return;  // the meters have their own pace
    if (hwnd->focus != lastFocus && hwnd->focus == control) {
      lastFocus = control;
      QAccessibleEvent event(interfaceOf(control), QAccessible::Focus);
      announce(event);
    }
    if (control->kind == WindowKind::Trackbar) announceValue(control);
    if (control->kind == WindowKind::Button && pressedSeen[control] != control->pressed) {
      pressedSeen[control] = control->pressed;
      QAccessible::State changed;
      changed.pressed = true;
      QAccessibleStateChangeEvent event(interfaceOf(control), changed);
      announce(event);
    }
  }

 private:
  void announceValue(HWND control) {
    int& last = announced[control];
    if (last == control->position) return;
    last = control->position;
    QAccessibleValueChangeEvent event(interfaceOf(control), last);
    announce(event);
  }
  // The bars move with every buffer, hundreds of times a second; a listener hears each bar's
  // latest value at this timer's pace.
  void announceMeters() {
    if (!isValid()) return;
    for (HWND c : hwnd->children) {
      if (c->kind == WindowKind::Progress) announceValue(c);
    }
  }

  HWND hwnd;
  QWidget* widgetShown = widget();
  mutable std::map<HWND, QAccessible::Id> ids;
  std::map<HWND, int> announced;
  std::map<HWND, bool> pressedSeen;
  HWND lastFocus = nullptr;
  QTimer meterTimer;
};

QWindow* ControlAccessible::window() const { return owner->window(); }
QAccessibleInterface* ControlAccessible::parent() const { return owner; }
QRect ControlAccessible::rect() const {
  if (!isValid()) return QRect();
  QPoint topLeft = owner->shownBy()->mapToGlobal(QPoint(control->rect.left, control->rect.top));
  return QRect(topLeft, QSize(width(control->rect), height(control->rect)));
}

QAccessibleInterface* windowFactory(const QString&, QObject* object) {
  HWND window = windowOfObject ? windowOfObject(object) : nullptr;
  return window ? new WindowAccessible(static_cast<QWidget*>(object), window) : nullptr;
}

}  // namespace

void installAccessibility(HWND (*windowOf)(QObject* object)) {
  if (!windowOfObject) QAccessible::installFactory(windowFactory);
  windowOfObject = windowOf;
}

void observeAccessibleEvents(void (*observer)(QAccessibleEvent* event)) { eventObserver = observer; }

void accessibleControlChanged(QWidget* widget, HWND control) {
  auto found = liveWindows().find(widget);
  WindowAccessible* window = found == liveWindows().end() ? nullptr : found->second;
  if (!window && QAccessible::isActive()) {
    window = dynamic_cast<WindowAccessible*>(QAccessible::queryAccessibleInterface(widget));
  }
  if (window) window->controlChanged(control);
}

}  // namespace standin
