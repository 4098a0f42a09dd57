#include <QAccessible>
#include <QElapsedTimer>
#include <QFocusEvent>

#include <map>
#include <set>

#include "qt/accessibility.h"
#include "testing/accessibility.h"
#include "qt_fixture.h"
#include "start/band_descriptions.h"

namespace {

// What the accessibility layer announced, as Qt would hand it to AT-SPI.
struct Announced {
  QAccessible::Event type;
  QAccessibleInterface* object;
  QVariant value;
};
std::vector<Announced>& announced() {
  static std::vector<Announced> events;
  return events;
}
void recordEvent(QAccessibleEvent* event) {
  QVariant value;
  if (event->type() == QAccessible::ValueChanged) value = static_cast<QAccessibleValueChangeEvent*>(event)->value();
  announced().push_back({event->type(), event->accessibleInterface(), value});
}

class AccessibilityTest : public QtTest {
 protected:
  void SetUp() override {
    QtTest::SetUp();
    // As the program's entry does before its dialog is made.
    standin::describeBandMeters();
    announced().clear();
    standin::observeAccessibleEvents(recordEvent);
    openDialog();
    presenter->windowShown(dialog);
    settle();
    standin::WindowView* view = shownView();
    ASSERT_NE(view, nullptr);
    root = QAccessible::queryAccessibleInterface(view);
    ASSERT_NE(root, nullptr);
  }
  void TearDown() override {
    standin::observeAccessibleEvents(nullptr);
    QtTest::TearDown();
  }
  QAccessibleInterface* childFor(int id) {
    HWND control = GetDlgItem(dialog, id);
    for (int i = 0; i < root->childCount(); ++i) {
      QAccessibleInterface* child = root->child(i);
      if (child && child->rect().topLeft() == shownView()->mapToGlobal(QPoint(control->rect.left, control->rect.top)) &&
          child->rect().size() == QSize(standin::width(control->rect), standin::height(control->rect))) {
        return child;
      }
    }
    return nullptr;
  }
  QAccessibleInterface* childNamed(const QString& name) {
    for (int i = 0; i < root->childCount(); ++i) {
      if (root->child(i)->text(QAccessible::Name) == name) return root->child(i);
    }
    return nullptr;
  }
  int eventsFor(QAccessibleInterface* object, QAccessible::Event type) {
    int n = 0;
    for (const Announced& e : announced()) n += e.object == object && e.type == type;
    return n;
  }

  QAccessibleInterface* root = nullptr;
};

TEST_F(AccessibilityTest, EveryControlIsAnObjectWithItsRoleAndName) {
  EXPECT_EQ(root->role(), QAccessible::Dialog);
  EXPECT_EQ(root->text(QAccessible::Name), "Soundglass");
  ASSERT_EQ(root->childCount(), static_cast<int>(dialog->children.size()));
  ASSERT_EQ(root->childCount(), 41);

  struct Expected {
    const char* name;
    QAccessible::Role role;
  };
  const Expected controls[] = {
      {"Sample", QAccessible::PushButton},       {"Stop", QAccessible::PushButton},
      {"L", QAccessible::ProgressBar},           {"R", QAccessible::ProgressBar},
      {"L:", QAccessible::StaticText},           {"R:", QAccessible::StaticText},
      {"Left Channel", QAccessible::Grouping},   {"Right Channel", QAccessible::Grouping},
      {"Both Channels", QAccessible::Grouping},  {"Refresh Delay", QAccessible::Grouping},
      {"Refresh Delay", QAccessible::Slider},    {"Left Channel 1", QAccessible::ProgressBar},
      {"Left Channel 10", QAccessible::ProgressBar}, {"Right Channel 3", QAccessible::ProgressBar},
      {"Both Channels 1", QAccessible::ProgressBar}, {"Both Channels 10", QAccessible::ProgressBar},
  };
  std::set<std::pair<QString, int>> present;
  std::map<QAccessible::Role, int> roles;
  for (int i = 0; i < root->childCount(); ++i) {
    QAccessibleInterface* child = root->child(i);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->parent(), root);
    EXPECT_EQ(root->indexOfChild(child), i);
    EXPECT_EQ(root->child(i), child) << "the same object each time";
    EXPECT_FALSE(child->text(QAccessible::Name).isEmpty()) << "child " << i;
    present.insert({child->text(QAccessible::Name), child->role()});
    ++roles[child->role()];
  }
  for (const Expected& c : controls) {
    EXPECT_EQ(present.count({c.name, c.role}), 1u) << c.name;
  }
  EXPECT_EQ(roles[QAccessible::ProgressBar], 32);
  EXPECT_EQ(roles[QAccessible::PushButton], 2);
  EXPECT_EQ(roles[QAccessible::Slider], 1);
  EXPECT_EQ(roles[QAccessible::StaticText], 2);
  EXPECT_EQ(roles[QAccessible::Grouping], 4);
  EXPECT_EQ(present.size(), 41u) << "no two controls share a name and role";

  // Where they are: the control's place on screen, and what is under a point.
  QAccessibleInterface* left = childFor(IDC_LEVEL_LEFT);
  ASSERT_NE(left, nullptr);
  EXPECT_EQ(left->text(QAccessible::Name), "L");
  EXPECT_EQ(root->childAt(left->rect().center().x(), left->rect().center().y()), left);
  QAccessibleInterface* band = childFor(IDC_BAND_LEFT);
  EXPECT_EQ(root->childAt(band->rect().center().x(), band->rect().center().y()), band)
      << "a control before the group box it sits in";
}

TEST_F(AccessibilityTest, AMeterFollowsItsBarAndIsAnnouncedAFewTimesASecond) {
  HWND bar = GetDlgItem(dialog, IDC_LEVEL_LEFT);
  QAccessibleInterface* meter = childFor(IDC_LEVEL_LEFT);
  ASSERT_NE(meter, nullptr);
  QAccessibleValueInterface* value = meter->valueInterface();
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->minimumValue().toInt(), bar->rangeMin);
  EXPECT_EQ(value->maximumValue().toInt(), bar->rangeMax);
  EXPECT_TRUE(meter->state().readOnly);
  SendMessageA(bar, PBM_SETPOS, 300, 0);
  EXPECT_EQ(value->currentValue().toInt(), 300);
  value->setCurrentValue(10);
  EXPECT_EQ(value->currentValue().toInt(), 300) << "a meter cannot be set";

  // A new value every 2 ms for a second, as the buffers come in.
  QElapsedTimer clock;
  clock.start();
  int v = 0;
  while (clock.elapsed() < 1000) {
    SendMessageA(bar, PBM_SETPOS, 100 + (v++ % 400), 0);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QThread::msleep(2);
  }
  SendMessageA(bar, PBM_SETPOS, 42, 0);
  int last = value->currentValue().toInt();
  EXPECT_EQ(last, 42);
  settle();  // 200 ms and more, so one more announcement is due
  QThread::msleep(standin::meterAnnounceMs);
  settle();
  qint64 elapsed = clock.elapsed();
  int changes = eventsFor(meter, QAccessible::ValueChanged);
  EXPECT_GE(changes, 2);
  EXPECT_LE(changes, elapsed / standin::meterAnnounceMs + 1) << "over " << elapsed << " ms";
  ASSERT_FALSE(announced().empty());
  const Announced* latest = nullptr;
  for (const Announced& e : announced()) {
    if (e.object == meter && e.type == QAccessible::ValueChanged) latest = &e;
  }
  ASSERT_NE(latest, nullptr);
  EXPECT_EQ(latest->value.toInt(), last) << "the latest value is the one heard";
  EXPECT_EQ(eventsFor(childFor(IDC_LEVEL_RIGHT), QAccessible::ValueChanged), 0) << "a bar that did not move";
}

TEST_F(AccessibilityTest, TheSliderCanBeSetAndTheDialogFollowsIt) {
  QAccessibleInterface* slider = childFor(IDC_REFRESH);
  ASSERT_NE(slider, nullptr);
  QAccessibleValueInterface* value = slider->valueInterface();
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->minimumValue().toInt(), 1);
  EXPECT_EQ(value->maximumValue().toInt(), 10);
  EXPECT_EQ(value->currentValue().toInt(), app.refreshDivider);
  struct Case {
    int set;
    int expected;
  };
  for (Case c : {Case{7, 7}, Case{2, 2}, Case{15, 10}, Case{0, 1}}) {
    announced().clear();
    value->setCurrentValue(c.set);
    settle();
    EXPECT_EQ(SendMessageA(GetDlgItem(dialog, IDC_REFRESH), TBM_GETPOS, 0, 0), c.expected) << c.set;
    EXPECT_EQ(app.refreshDivider, c.expected) << c.set;
    EXPECT_EQ(value->currentValue().toInt(), c.expected) << c.set;
    EXPECT_EQ(eventsFor(slider, QAccessible::ValueChanged), 1) << c.set;
  }
}

TEST_F(AccessibilityTest, PressingAButtonIsAClick) {
  QAccessibleInterface* sample = childNamed("Sample");
  QAccessibleInterface* stop = childNamed("Stop");
  ASSERT_NE(sample, nullptr);
  ASSERT_NE(stop, nullptr);
  ASSERT_NE(sample->actionInterface(), nullptr);
  EXPECT_TRUE(sample->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
  EXPECT_TRUE(sample->state().focusable);

  EXPECT_EQ(root->focusChild(), sample) << "the first tab stop has the focus";
  auto press = [&](QAccessibleInterface* button) {
    announced().clear();
    button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    settle();
  };
  press(stop);
  EXPECT_EQ(app.running, 0);
  EXPECT_EQ(root->focusChild(), stop) << "a click takes the focus";
  EXPECT_TRUE(stop->state().focused);
  EXPECT_FALSE(sample->state().focused);
  EXPECT_EQ(eventsFor(stop, QAccessible::Focus), 1);
  EXPECT_EQ(eventsFor(stop, QAccessible::StateChanged), 2) << "pressed, then released";

  press(sample);
  EXPECT_EQ(app.running, 1);
  EXPECT_EQ(root->focusChild(), sample);
  EXPECT_EQ(eventsFor(sample, QAccessible::Focus), 1);

  press(stop);
  EXPECT_EQ(app.running, 0);
}

// The actions an assistive technology is offered, listed as Qt's bridges list them: the action
// interface's names, then Increase and Decrease wherever a value interface answers next.
QStringList offeredActions(QAccessibleInterface* object) {
  QStringList names;
  if (QAccessibleActionInterface* actions = object->actionInterface()) names = actions->actionNames();
  if (object->valueInterface()) {
    for (const QString& step : {QAccessibleActionInterface::increaseAction(), QAccessibleActionInterface::decreaseAction()}) {
      if (!names.contains(step)) names << step;
    }
  }
  return names;
}

TEST_F(AccessibilityTest, MetersOfferNoActionButTheirValue) {
  struct Case {
    int id;
    QStringList actions;
  };
  const QStringList steps = {QAccessibleActionInterface::increaseAction(), QAccessibleActionInterface::decreaseAction()};
  for (Case c : {Case{IDC_LEVEL_LEFT, {}}, Case{IDC_BAND_BOTH + 4, {}}, Case{IDC_SAMPLE, {QAccessibleActionInterface::pressAction()}},
                 Case{IDC_REFRESH, steps}}) {
    QAccessibleInterface* object = childFor(c.id);
    ASSERT_NE(object, nullptr) << c.id;
    EXPECT_EQ(offeredActions(object), c.actions) << c.id;
  }
  QAccessibleInterface* meter = childFor(IDC_LEVEL_LEFT);
  SendMessageA(GetDlgItem(dialog, IDC_LEVEL_LEFT), PBM_SETPOS, 200, 0);
  offeredActions(meter);
  ASSERT_NE(meter->valueInterface(), nullptr) << "read on its own, the value is there";
  EXPECT_EQ(meter->valueInterface()->currentValue().toInt(), 200);
}

TEST_F(AccessibilityTest, BandMetersAreDescribedByTheirRange) {
  struct Case {
    int id;
    const char* name;
    const char* description;
  };
  const Case cases[] = {
      {IDC_BAND_LEFT, "Left Channel 1", "1.9 to 4.0 kHz"},       {IDC_BAND_LEFT + 4, "Left Channel 5", "10.2 to 12.2 kHz"},
      {IDC_BAND_RIGHT + 9, "Right Channel 10", "20.5 to 21.9 kHz"}, {IDC_BAND_BOTH + 1, "Both Channels 2", "4.0 to 6.0 kHz"},
      {IDC_LEVEL_LEFT, "L", ""},                                 {IDC_REFRESH, "Refresh Delay", ""},
  };
  for (const Case& c : cases) {
    QAccessibleInterface* object = childFor(c.id);
    ASSERT_NE(object, nullptr) << c.name;
    EXPECT_EQ(object->text(QAccessible::Name), c.name);
    EXPECT_EQ(object->text(QAccessible::Description), c.description) << c.name;
  }
}

// Tab, Shift+Tab and the arrow keys, from the first focus on Sample: after each, exactly one
// object is focused, the control with the focus, and its focus was announced.
TEST_F(AccessibilityTest, ExactlyOneObjectIsFocusedAndEveryMoveIsAnnounced) {
  struct Step {
    int key;
    bool shift;
    const char* focus;
  };
  const Step steps[] = {{VK_TAB, false, "Stop"},   {VK_TAB, false, "Refresh Delay"}, {VK_TAB, false, "Sample"},
                        {VK_RIGHT, false, "Stop"}, {VK_RIGHT, false, "L"},           {VK_DOWN, false, "R"},
                        {VK_LEFT, false, "L"},     {VK_TAB, true, "Stop"},           {VK_LEFT, false, "Sample"}};
  auto focusedObjects = [&] {
    QStringList focused;
    if (root->state().focused) focused << "the dialog";
    for (int i = 0; i < root->childCount(); ++i) {
      if (root->child(i)->state().focused) focused << root->child(i)->text(QAccessible::Name);
    }
    return focused;
  };
  auto focusHeard = [&] {
    QStringList heard;
    for (const Announced& e : announced()) {
      if (e.type == QAccessible::Focus) heard << e.object->text(QAccessible::Name);
    }
    return heard;
  };
  QFocusEvent lost(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
  QCoreApplication::sendEvent(shownView(), &lost);
  settle();
  announced().clear();
  QFocusEvent gained(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
  QCoreApplication::sendEvent(shownView(), &gained);
  settle();
  EXPECT_EQ(focusedObjects(), QStringList{"Sample"});
  EXPECT_EQ(focusHeard(), QStringList{"Sample"}) << "the window gaining the focus: its focused control";
  for (const Step& step : steps) {
    SCOPED_TRACE(step.focus);
    announced().clear();
    standin::keyInput(dialog, step.key, true, false, step.shift);
    standin::keyInput(dialog, step.key, false, false, step.shift);
    settle();
    EXPECT_EQ(focusedObjects(), QStringList{step.focus});
    EXPECT_EQ(focusHeard(), QStringList{step.focus});
  }
}

}  // namespace
