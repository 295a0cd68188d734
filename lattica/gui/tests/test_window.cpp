// The shown window on a real (virtual) display: menu, drawing, keyboard,
// splash. Frames are driven by the test, not by the timer.
#include <QAction>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QtTest>

#include "desktop/message_box.h"
#include "gui_test_support.h"
#include "lattica/gui/main_window.h"

using namespace lattica;

namespace {

// The black diffuse and red emissive colour make the box red whatever the lights do, so one pixel
// is enough to recognise it. The box spans -1 to 1 around the origin, straight ahead of a
// viewpoint at z = 8.
const std::string kBoxWorld =
    "#VRML V2.0 utf8\nNavigationInfo { speed 0.25 }\nViewpoint { position 0 0 8 }\n"
    "Shape { appearance Appearance { material Material { diffuseColor 0 0 0 emissiveColor 1 0 0 } } "
    "geometry Box { size 2 2 2 } }\n";

// Takes the middle from the image's own size, which is in device pixels and can differ from the
// widget's size on a scaled display.
QColor centre(gui::MainWindow& window) {
  const QImage image = window.view()->grabFramebuffer();
  return image.pixelColor(image.width() / 2, image.height() / 2);
}

}  // namespace

class WindowTests : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() { QSurfaceFormat::setDefaultFormat(gui::viewFormat()); }

  void menuHasItsTextsAndIds() {
    gui::MainWindow window(false);
    QCOMPARE(window.windowTitle(), QStringLiteral("Lattica"));
    // "Embed" stands here under two ids, and the two "Detect..." texts differ only by a trailing
    // space, so items are looked up by id.
    const std::pair<int, const char*> items[] = {
        {40001, "Open...     O"}, {40007, "Save As..."}, {40032, "Embed"}, {40033, "Detect..."},
        {40002, "Exit           Alt+F4"}, {40005, "Choose Model"}, {40015, "Model Properties"},
        {40028, "Wireframe"}, {40029, "Shading"}, {40003, "Embed"}, {40004, "Detect... "}, {40027, "Lattica..."}};
    for (const auto& [id, text] : items) {
      QAction* a = window.action(id);
      // A failed QVERIFY returns from the slot, so the lines below never dereference a null
      // action.
      QVERIFY(a);
      QCOMPARE(a->text(), QString::fromLatin1(text));
      QCOMPARE(a->data().toInt(), id);
    }
    QStringList menus;
    for (QAction* a : window.menuBar()->actions()) menus << a->text();
    QCOMPARE(menus, (QStringList{"File", "View", "Watermark", "About"}));
  }

  void drawsTheModelAndNavigatesWithHeldKeys() {
    QTemporaryDir dir;
    gui::MainWindow window(false);
    // With the timer stopped, the frame() calls below are what moves the viewpoint, so the step
    // counts can be exact.
    window.setFrameTimerRunning(false);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(window.view()->hasContext());
    QCOMPARE(centre(window).rgb(), QColor::fromRgbF(0.8f, 0.8f, 0.8f).rgb());  // the empty grey view
    guitest::ScriptedFiles files;
    // The answer has to be queued before the key press, because the open command asks for its file
    // while keyClick runs.
    files.answer(guitest::writeWorld(dir, QStringLiteral("box.wrl"), kBoxWorld));
    QTest::keyClick(&window, Qt::Key_O);  // O opens
    QCOMPARE(files.requests.size(), size_t(1));
    QCOMPARE(files.requests[0].filter, QStringLiteral("VRML Files(*.wrl)|*.wrl||"));
    QVERIFY(window.modelLoaded());
    QColor c = centre(window);
    QVERIFY(c.red() > 200 && c.green() < 40);

    // This reference points into the loaded scene, so it must not be used after another model is
    // opened.
    vrml::Node& vp = window.currentScene()->boundNode(vrml::NodeType::Viewpoint);
    QTest::keyPress(&window, Qt::Key_W);
    for (int i = 0; i < 4; ++i) window.frame();
    QVERIFY(std::fabs(vp.getVec3f("position").z - 7.0f) < 1e-5f);  // 4 frames × 0.25
    QCOMPARE(window.navigator().stepCounter(), -4);
    QTest::keyRelease(&window, Qt::Key_W);
    QCOMPARE(window.navigator().stepCounter(), 0);
    window.frame();
    QVERIFY(std::fabs(vp.getVec3f("position").z - 7.0f) < 1e-5f);  // released: no more movement
    QTest::keyPress(&window, Qt::Key_R);
    window.frame();
    QTest::keyRelease(&window, Qt::Key_R);
    QCOMPARE(vp.getVec3f("position").z, 8.0f);

    const QImage shaded = window.view()->grabFramebuffer();
    window.runCommand(gui::CmdWireframe);
    const QImage wire = window.view()->grabFramebuffer();
    QVERIFY(window.wireframe());
    QVERIFY(shaded != wire);
    window.runCommand(gui::CmdShading);
    QVERIFY(!window.wireframe());
  }

  void splashShowsOnceAndClosesOnAClick() {
    gui::MainWindow window(true);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // QPointer turns null when the dialog is destroyed, so the test can tell a deleted splash from
    // a hidden one.
    QPointer<gui::SplashDialog> splash = window.splash();
    QVERIFY(splash);
    QVERIFY(splash->isVisible());
    QTest::mouseClick(splash, Qt::LeftButton);
    // Retries while events are processed, as the dialog need not be gone when mouseClick returns.
    QTRY_VERIFY(splash.isNull());
    window.hide();
    window.show();
    QVERIFY(!window.splash());
  }
};

QTEST_MAIN(WindowTests)
#include "test_window.moc"
