// The frameless window's chrome: maximise/restore, the resize grips, the side menu button and the
// marking of the selected list entry.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include "app/main_window/chrome_window.hpp"
#include "app/main_window/custom_grip.hpp"
#include "app/main_window/left_menu_button.hpp"
#include "app/main_window/list_entry.hpp"
#include "app/main_window/ui_functions.hpp"

namespace zenvor::app {
namespace {

class ChromeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UiFunctions::set_ui_definitions(window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }

  ChromeWindow window;
};

void move_on(QWidget* widget, QPoint local, Qt::MouseButtons buttons = Qt::LeftButton) {
  QMouseEvent move(QEvent::MouseMove, QPointF(local), QPointF(widget->mapToGlobal(local)), Qt::NoButton,
                   buttons, Qt::NoModifier);
  QApplication::sendEvent(widget, &move);
}

TEST_F(ChromeTest, StartsNormalWithTitleSizeAndGrips) {
  EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(window.testAttribute(Qt::WA_TranslucentBackground));
  EXPECT_EQ(window.windowTitle(), "Zenvor - crypto robot DCA");
  EXPECT_EQ(window.size(), QSize(1020, 800));
  EXPECT_EQ(window.minimumSize(), QSize(960, 540));
  EXPECT_FALSE(window.is_maximized);
  EXPECT_EQ(window.left_grip->geometry(), QRect(0, 10, 10, 800));
  EXPECT_EQ(window.right_grip->geometry(), QRect(1010, 10, 10, 800));
  EXPECT_EQ(window.top_grip->geometry(), QRect(0, 0, 1020, 10));
  EXPECT_EQ(window.bottom_grip->geometry(), QRect(0, 790, 1020, 10));
  EXPECT_EQ(window.left_grip->widgets().left->height(), 780);
}

TEST_F(ChromeTest, DoubleClickTwiceMaximisesThenRestoresTheSameSize) {
  window.setGeometry(QRect(40, 30, 1000, 700));
  const QRect before = window.geometry();
  QTest::mouseDClick(window.ui.title_bar, Qt::LeftButton);
  EXPECT_TRUE(window.is_maximized);
  EXPECT_EQ(window.ui.margins_app->contentsMargins(), QMargins(0, 0, 0, 0));
  EXPECT_EQ(window.ui.maximize_restore_app_btn->toolTip(), "Restore");
  EXPECT_FALSE(window.top_grip->isVisible());
  EXPECT_TRUE(window.ui.bg_app->styleSheet().contains("border: none"));

  QTest::mouseDClick(window.ui.title_bar, Qt::LeftButton);
  EXPECT_FALSE(window.is_maximized);
  EXPECT_EQ(window.geometry(), before);
  EXPECT_EQ(window.ui.margins_app->contentsMargins(), QMargins(10, 10, 10, 10));
  EXPECT_EQ(window.ui.maximize_restore_app_btn->toolTip(), "Maximize");
  EXPECT_TRUE(window.top_grip->isVisible());
  EXPECT_TRUE(window.ui.bg_app->styleSheet().contains("border-radius: 10px"));
}

TEST_F(ChromeTest, DraggingTheTopBarOfAMaximisedWindowRestoresItFirst) {
  UiFunctions::maximize_restore(window);
  ASSERT_TRUE(window.is_maximized);
  window.dragPos = window.ui.title_bar->mapToGlobal(QPointF(50, 10));
  move_on(window.ui.title_bar, QPoint(50, 10));
  EXPECT_FALSE(window.is_maximized);

  const QPoint start = window.pos();
  window.dragPos = window.ui.title_bar->mapToGlobal(QPointF(50, 10));
  move_on(window.ui.title_bar, QPoint(80, 30));
  EXPECT_EQ(window.pos(), start + QPoint(30, 20));
}

TEST_F(ChromeTest, GripsResizeButNeverBelowTheMinimum) {
  struct Case {
    CustomGrip* grip;
    QPoint drag;
    QSize expected;
  };
  // Each case starts from 1020 x 800; large drags stop at 960 x 540.
  const Case cases[] = {
      {window.right_grip, {30, 0}, {1050, 800}},  {window.right_grip, {-500, 0}, {960, 800}},
      {window.left_grip, {-30, 0}, {1050, 800}},  {window.left_grip, {500, 0}, {960, 800}},
      {window.bottom_grip, {0, 40}, {1020, 840}}, {window.bottom_grip, {0, -900}, {1020, 540}},
      {window.top_grip, {0, -40}, {1020, 840}},   {window.top_grip, {0, 900}, {1020, 540}},
  };
  for (const Case& c : cases) {
    window.setGeometry(QRect(window.geometry().topLeft(), QSize(1020, 800)));
    const QRect before = window.geometry();
    move_on(c.grip->strip(), c.drag);
    EXPECT_EQ(window.size(), c.expected) << c.grip->strip()->objectName().toStdString();
    // The opposite edge stays where it was.
    if (c.grip == window.left_grip || c.grip == window.top_grip) {
      EXPECT_EQ(window.geometry().bottomRight(), before.bottomRight());
    } else {
      EXPECT_EQ(window.geometry().topLeft(), before.topLeft());
    }
  }
}

TEST_F(ChromeTest, SideMenuButtonActsOnPressAndPlacesItsTooltip) {
  auto* button = new LeftMenuButton(&window, "btn_add_bot", "images/icons_svg/missing.svg", "Add new bot");
  window.ui.top_menus_layout->addWidget(button);
  QApplication::processEvents();
  QSignalSpy clicked(button, &LeftMenuButton::clicked);
  QSignalSpy released(button, &LeftMenuButton::released);

  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), button->mapToGlobal(QPointF(5, 5)));
  QApplication::sendEvent(button, &enter);
  ToolTip* tip = button->tooltip();
  EXPECT_EQ(button->background(), LeftMenuButton::kHoverColor);
  EXPECT_TRUE(tip->isVisible());
  EXPECT_EQ(tip->objectName(), "label_tooltip");
  EXPECT_EQ(tip->text(), "Add new bot");
  const QPoint corner = button->mapTo(&window, QPoint(0, 0));
  EXPECT_EQ(tip->pos().x(), corner.x() + 40 + 12);
  EXPECT_EQ(tip->pos().y(), corner.y() + (40 - tip->height()) / 2);

  QTest::mousePress(button, Qt::LeftButton);
  EXPECT_EQ(clicked.count(), 1);
  EXPECT_EQ(released.count(), 0);
  EXPECT_FALSE(tip->isVisible()) << "a click hides the tip: the page it opens must not sit under it";
  EXPECT_EQ(button->background(), LeftMenuButton::kPressedColor);
  QTest::mouseRelease(button, Qt::LeftButton);
  EXPECT_EQ(released.count(), 1);
  EXPECT_EQ(button->background(), LeftMenuButton::kHoverColor);

  QTest::mousePress(button, Qt::RightButton);
  EXPECT_EQ(clicked.count(), 1);

  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(button, &leave);
  EXPECT_FALSE(tip->isVisible());
  EXPECT_EQ(button->background(), QColor(Qt::transparent));
}

class FakeEntry : public ListEntry {
 public:
  FakeEntry(QWidget* parent, const char* name) : ListEntry(parent) { setObjectName(name); }
  void set_active(bool a) override { active = a; }
  bool active = true;
};

TEST_F(ChromeTest, SelectAndDeselectMarkEntriesByName) {
  auto* a = new FakeEntry(window.ui.trades_frame, "A_USDT_LONG_BINANCE");
  auto* b = new FakeEntry(window.ui.trades_frame, "B_USDT_LONG_BINANCE");
  UiFunctions::deselect_trade(window, "B_USDT_LONG_BINANCE");
  UiFunctions::select_trade(window, "B_USDT_LONG_BINANCE");
  EXPECT_FALSE(a->active);
  EXPECT_TRUE(b->active);
  UiFunctions::deselect_trade(window, "new");
  EXPECT_FALSE(b->active);
}

TEST(ChromeResources, CompiledPicturesAreUnderTheirResourcePaths) {
  ChromeWindow window;
  UiFunctions::set_ui_definitions(window);
  for (const char* path :
       {":/images/images/images/background-header-fill.jpg", ":/images/images/images/logo.png",
        ":/images/images/images/logo-login.png", ":/icons_svg/images/icons_svg/icon_minimize.svg",
        ":/icons_svg/images/icons_svg/icon_maximize.svg", ":/icons_svg/images/icons_svg/icon_restore.svg",
        ":/icons_svg/images/icons_svg/icon_close.svg", ":/icons_svg/images/icons_svg/icon_up.svg",
        ":/icons_svg/images/icons_svg/icon_down.svg", ":/icons_svg/images/icons_svg/icon_save.svg",
        ":/icons_svg/images/icons_svg/icon_save_dark.svg", ":/icons_svg/images/icons_svg/icon_start.svg",
        ":/icons_svg/images/icons_svg/icon_start_dark.svg", ":/icons_svg/images/icons_svg/icon_stop.svg",
        ":/icons_svg/images/icons_svg/icon_stop_dark.svg", ":/icons_svg/images/icons_svg/reload.svg",
        ":/icons_svg/images/icons_svg/icon_more_options.svg"}) {
    EXPECT_FALSE(load_picture(path).isNull()) << path;
  }
}

// The pictures the program reads from its working directory ship with it and can be drawn.
TEST(ChromeResources, RuntimePicturesShipWithTheProgram) {
  const QString root = QString(ZENVOR_SOURCE_DIR) + "/resources/runtime/";
  for (const char* file :
       {"icon.ico", "images/images/icon.jpg", "images/icons_svg/icon_plus.svg", "images/icons_svg/api.svg",
        "images/icons_svg/icon_settings.svg", "images/exchanges/binance.svg", "images/exchanges/okx.svg",
        "images/exchanges/bybit.svg", "images/exchanges/gate.svg", "images/exchanges/huobi.svg",
        "images/exchanges/kucoin.svg", "images/exchanges/paper.svg"}) {
    EXPECT_FALSE(load_picture(root + file, QSize(80, 20)).isNull()) << file;
  }
}

}  // namespace
}  // namespace zenvor::app
