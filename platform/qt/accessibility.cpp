#include "accessibility.h"

#include <commctrl.h>

#include <QAccessible>
#include <QAccessibleObject>
#include <QGuiApplication>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "qt/window_view.h"
#include "user/descriptions.h"
#include "user/window.h"

namespace standin {

void (*accessibleEventListener)(QAccessibleEvent* event) = nullptr;

namespace {

bool installed = false;
void announce(QAccessibleEvent& event) {
  if (accessibleEventListener) accessibleEventListener(&event);
  QAccessible::updateAccessibility(&event);
}

bool isIcon(HWND control) {
  return control->kind == WindowKind::Static && (control->style & SS_TYPEMASK) == SS_ICON;
}

bool overlapsVertically(const RECT& a, const RECT& b) { return a.top < b.bottom && b.top < a.bottom; }

bool contains(const RECT& outer, const RECT& inner) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right && inner.bottom <= outer.bottom;
}

// The smallest group box around a control, and the control's place among those of its kind in
// it (count of them, at from 0), numbered from the left.
HWND groupPeers(HWND control, int& at, int& count) {
  const std::vector<HWND>& siblings = control->parent->children;
  HWND group = nullptr;
  for (HWND s : siblings) {
    if (s->kind != WindowKind::GroupBox || !contains(s->rect, control->rect)) continue;
    if (!group || width(s->rect) * height(s->rect) < width(group->rect) * height(group->rect)) group = s;
  }
  if (!group) return nullptr;
  std::vector<HWND> peers;
  for (HWND s : siblings) {
    if (s->kind == control->kind && contains(group->rect, s->rect)) peers.push_back(s);
  }
  std::sort(peers.begin(), peers.end(), [](HWND a, HWND b) {
    return a->rect.left != b->rect.left ? a->rect.left < b->rect.left : a->rect.top < b->rect.top;
  });
  at = static_cast<int>(std::find(peers.begin(), peers.end(), control) - peers.begin());
  count = static_cast<int>(peers.size());
  return group;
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
  int at = 0, count = 0;
  HWND group = groupPeers(control, at, count);
  if (!group) return QString();
  QString name = QString::fromUtf8(group->text.c_str());
  return count < 2 ? name : name + ' ' + QString::number(at + 1);
}

class WindowAccessible;

// Qt announces the window itself as focused when it gains the keyboard focus; the focused control
// is announced again once Qt is done, so that a screen reader lands on it.
class FocusWatch : public QObject {
 public:
  void installOn(QWindow* window, std::function<void()> focusGained) {
    gained = std::move(focusGained);
    window->installEventFilter(this);
    if (window->isActive()) QTimer::singleShot(0, this, [this] { gained(); });
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::FocusIn) QTimer::singleShot(0, this, [this] { gained(); });
    return false;
  }

 private:
  std::function<void()> gained;
};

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
    if (!isValid()) return QString();
    if (t == QAccessible::Description) return QString::fromStdString(controlDescription(control));
    if (t != QAccessible::Name) return QString();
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
    // The arrow keys can take the focus to any control, also one that shows none.
    bool takesFocus = control->kind == WindowKind::Button || control->kind == WindowKind::Trackbar;
    s.focused = control->parent->focus == control;
    s.focusable = takesFocus || s.focused;
    if (control->kind == WindowKind::Button) {
      s.pressed = control->pressed;
      s.defaultButton = (control->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
    }
    s.readOnly = control->kind == WindowKind::Progress;
    return s;
  }

  // Qt's bridges offer Increase and Decrease on whatever has a value: they read the action
  // interface's names, then add both when a value interface answers. A meter is read-only, so
  // it has an empty list of actions, and no value for the question that follows reading it.
  void* interface_cast(QAccessible::InterfaceType type) override {
    bool actionsJustRead = std::exchange(actionsRead, false);
    bool meter = control->kind == WindowKind::Progress;
    if (type == QAccessible::ActionInterface && (control->kind == WindowKind::Button || meter)) {
      return static_cast<QAccessibleActionInterface*>(this);
    }
    if (type == QAccessible::ValueInterface && ((meter && !actionsJustRead) || control->kind == WindowKind::Trackbar)) {
      return static_cast<QAccessibleValueInterface*>(this);
    }
    return nullptr;
  }

  // A press is the click a user would make in the middle of the button.
  QStringList actionNames() const override {
    if (control->kind != WindowKind::Button) {
      actionsRead = true;
      return {};
    }
    return {pressAction()};
  }
  void doAction(const QString& action) override {
    if (action != pressAction() || !isValid() || control->kind != WindowKind::Button) return;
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
  mutable bool actionsRead = false;
};

std::map<WindowView*, WindowAccessible*>& liveWindows() {
  static std::map<WindowView*, WindowAccessible*> windows;
  return windows;
}

class WindowAccessible : public QAccessibleObject {
 public:
  explicit WindowAccessible(WindowView* view) : QAccessibleObject(view), view(view), hwnd(view->window) {
    liveWindows()[view] = this;
    for (HWND c : hwnd->children) announced[c] = c->position;
    lastFocus = hwnd->focus;
    meterTimer.setInterval(meterAnnounceMs);
    QObject::connect(&meterTimer, &QTimer::timeout, [this] { announceMeters(); });
    meterTimer.start();
    focusWatch.installOn(view, [this] { announceFocus(); });
  }
  ~WindowAccessible() override {
    liveWindows().erase(view);
    for (auto& [control, id] : ids) QAccessible::deleteAccessibleInterface(id);
  }

  WindowView* shownBy() const { return view; }

  bool isValid() const override { return QAccessibleObject::isValid() && isLive(hwnd); }
  QWindow* window() const override { return view; }
  QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(qApp); }
  QAccessible::Role role() const override { return QAccessible::Dialog; }
  QRect rect() const override { return isValid() ? view->geometry() : QRect(); }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name && isValid()) return QString::fromUtf8(hwnd->text.c_str());
    return QString();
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
  // The focus is the control's; the window has it itself only when no control does, so that
  // exactly one object is focused.
  QAccessible::State state() const override {
    QAccessible::State s;
    if (!isValid()) {
      s.invalid = true;
      return s;
    }
    s.invisible = !view->isVisible();
    s.active = view->isActive();
    s.focusable = true;
    s.focused = view->isActive() && !hwnd->focus;
    return s;
  }
  QAccessibleInterface* focusChild() const override {
    return isValid() && hwnd->focus ? interfaceOf(hwnd->focus) : nullptr;
  }
  // The controls take the point before the group boxes they sit in.
  QAccessibleInterface* childAt(int x, int y) const override {
    if (!isValid()) return nullptr;
    QPoint p = view->mapFromGlobal(QPoint(x, y)) - QPoint(0, view->clientTop());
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
    if (!isValid()) return;
    if (hwnd->focus != lastFocus && hwnd->focus == control) announceFocus();
    if (control->kind == WindowKind::Progress) return;  // the meters' values have their own pace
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
  void announceFocus() {
    if (!isValid() || !hwnd->focus) return;
    lastFocus = hwnd->focus;
    QAccessibleEvent event(interfaceOf(lastFocus), QAccessible::Focus);
    announce(event);
  }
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

  WindowView* view;
  HWND hwnd;
  mutable std::map<HWND, QAccessible::Id> ids;
  std::map<HWND, int> announced;
  std::map<HWND, bool> pressedSeen;
  HWND lastFocus = nullptr;
  QTimer meterTimer;
  FocusWatch focusWatch;
};

QWindow* ControlAccessible::window() const { return owner->window(); }
QAccessibleInterface* ControlAccessible::parent() const { return owner; }
QRect ControlAccessible::rect() const {
  if (!isValid()) return QRect();
  WindowView* shown = owner->shownBy();  // the client area lies below its caption, if any
  QPoint topLeft = shown->mapToGlobal(QPoint(control->rect.left, control->rect.top + shown->clientTop()));
  return QRect(topLeft, QSize(width(control->rect), height(control->rect)));
}

QAccessibleInterface* windowFactory(const QString&, QObject* object) {
  auto* view = dynamic_cast<WindowView*>(object);
  return view ? new WindowAccessible(view) : nullptr;
}

}  // namespace

void installAccessibility() {
  if (!installed) QAccessible::installFactory(windowFactory);
  installed = true;
}


void accessibleWindowShown(WindowView* view) {
  QAccessibleEvent shown(view, QAccessible::ObjectShow);
  announce(shown);
}

void accessibleControlChanged(WindowView* view, HWND control) {
  auto found = liveWindows().find(view);
  WindowAccessible* window = found == liveWindows().end() ? nullptr : found->second;
  if (!window && QAccessible::isActive()) {
    window = dynamic_cast<WindowAccessible*>(QAccessible::queryAccessibleInterface(view));
  }
  if (window) window->controlChanged(control);
}

}  // namespace standin
