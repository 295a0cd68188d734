// The viewer's keyboard logic and the property texts, without a window.
#include <QTemporaryDir>
#include <QtTest>

#include "gui_test_support.h"
#include "lattica/gui/viewer_logic.h"

using namespace lattica;
using gui::Navigator;

namespace {

// Adds the header line, so tests pass only the nodes. The result of the load is not checked here;
// a mistake in the text shows up in the assertions.
std::unique_ptr<vrml::Scene> sceneOf(const std::string& body) {
  auto scene = std::make_unique<vrml::Scene>();
  vrml::loadFromMemory(*scene, "#VRML V2.0 utf8\n" + body);
  return scene;
}

}  // namespace

class LogicTests : public QObject {
  Q_OBJECT
 private slots:
  // At speed 0.5 the viewer goes from z = 10 to 9.5, 9, 8.5 and 8 while the step counter runs from
  // -1 to -4.
  void heldForwardAdvancesOneSpeedUnitPerFrame() {
    auto scene = sceneOf("NavigationInfo { speed 0.5 }\nViewpoint { position 0 0 10 }\n");
    const bridge::SavedView loaded = bridge::rememberView(*scene);
    Navigator nav;
    nav.keyDown(gui::KeyW);
    for (int frame = 1; frame <= 4; ++frame) {
      QVERIFY(nav.advanceFrame(*scene, loaded));
      QCOMPARE(nav.stepCounter(), -frame);
      QVERIFY(std::fabs(scene->boundNode(vrml::NodeType::Viewpoint).getVec3f("position").z - (10 - 0.5f * static_cast<float>(frame))) < 1e-5f);
    }
    // The release zeroes the counter, so S counts to 1 and moves back to 8.5. From -4 it would
    // count to -3 and still move forward.
    nav.keyUp(gui::KeyW);
    nav.keyDown(gui::KeyS);
    QVERIFY(nav.advanceFrame(*scene, loaded));
    QVERIFY(std::fabs(scene->boundNode(vrml::NodeType::Viewpoint).getVec3f("position").z - 8.5f) < 1e-5f);
  }

  // A scene without these nodes still yields bound ones; the default speed of 1 explains the
  // distance of one unit.
  void withoutViewpointTheDefaultOneMoves() {
    auto scene = sceneOf("Shape { geometry Box {} }\n");
    const vrml::Vec3f before = scene->boundNode(vrml::NodeType::Viewpoint).getVec3f("position");
    Navigator nav;
    nav.keyDown(gui::KeyW);
    nav.advanceFrame(*scene, bridge::rememberView(*scene));
    QVERIFY(std::fabs(scene->boundNode(vrml::NodeType::Viewpoint).getVec3f("position").z - (before.z - 1)) < 1e-5f);
  }

  void anyKeyUpResetsEveryCounter() {
    auto scene = sceneOf("Viewpoint { position 0 0 10 }\n");
    Navigator nav;
    // One key for movement and one per axis; E counts its axis down, hence the -3 below.
    for (int key : {gui::KeyW, gui::KeyA, gui::KeyX, gui::KeyE}) nav.keyDown(key);
    for (int i = 0; i < 3; ++i) nav.advanceFrame(*scene, bridge::rememberView(*scene));
    QCOMPARE(nav.stepCounter(), -3);
    QCOMPARE(nav.accumulator(0), 3.0f);
    QCOMPARE(nav.accumulator(1), 3.0f);
    QCOMPARE(nav.accumulator(2), -3.0f);
    nav.keyUp('K');  // a key that does nothing else
    QCOMPARE(nav.stepCounter(), 0);
    for (int axis = 0; axis < 3; ++axis) QCOMPARE(nav.accumulator(axis), 0.0f);
    // A key that stays held goes on moving the view, starting again from a fresh counter.
    QVERIFY(nav.held(gui::KeyW));  // only its own flag is cleared
  }

  void rotationGrowsByTheAccumulator() {
    auto scene = sceneOf("Viewpoint { position 0 0 10 }\n");
    Navigator nav;
    nav.keyDown(gui::KeyX);
    nav.advanceFrame(*scene, bridge::rememberView(*scene));
    nav.advanceFrame(*scene, bridge::rememberView(*scene));
    // 1 then 2 units about y.
    const vrml::Rotation r = scene->boundNode(vrml::NodeType::Viewpoint).getRotation("orientation");
    // The angles add up because both turns share one axis: 1 + 2 = 3 steps.
    QVERIFY(std::fabs(r.angle - 3 * gui::kRotationStep) < 1e-6f);
    QVERIFY(std::fabs(r.y - 1) < 1e-4f);
  }

  // Moves and turns the view for ten frames, then checks that R restores the saved values instead
  // of undoing the steps.
  void resetReturnsExactlyToTheLoadedView() {
    auto scene = sceneOf("Viewpoint { position 1 2 10 orientation 0 1 0 0.3 }\n");
    const bridge::SavedView loaded = bridge::rememberView(*scene);
    Navigator nav;
    for (int key : {gui::KeyW, gui::KeyD, gui::KeyZ, gui::KeyQ}) nav.keyDown(key);
    for (int i = 0; i < 10; ++i) nav.advanceFrame(*scene, loaded);
    for (int key : {gui::KeyW, gui::KeyD, gui::KeyZ, gui::KeyQ}) nav.keyUp(key);
    vrml::Node& vp = scene->boundNode(vrml::NodeType::Viewpoint);
    // Shows that the view really moved, as the checks below would otherwise pass without a reset.
    QVERIFY(vp.getVec3f("position").z != loaded.position.z);
    nav.keyDown(gui::KeyR);
    nav.advanceFrame(*scene, loaded);
    QCOMPARE(vp.getVec3f("position").x, loaded.position.x);
    QCOMPARE(vp.getVec3f("position").y, loaded.position.y);
    QCOMPARE(vp.getVec3f("position").z, loaded.position.z);
    QCOMPARE(vp.getRotation("orientation").y, loaded.orientation.y);
    QCOMPARE(vp.getRotation("orientation").angle, loaded.orientation.angle);
  }

  // Moving the viewer edits the live scene, but the saved result of an embedding must be the same
  // as without it. Each pass opens the file afresh, and only the second one navigates.
  void navigationDoesNotChangeWhatAnEmbeddingWrites() {
    QTemporaryDir dir;
    const QString path = guitest::writeWorld(dir, QStringLiteral("m.wrl"),
                                             "#VRML V2.0 utf8\nViewpoint { position 0 0 12 }\n" + guitest::markableWorld().substr(16));
    std::string written[2];
    for (int navigate = 0; navigate < 2; ++navigate) {
      app::ModelList models;
      QVERIFY(app::openModel(models, path.toStdString()).ok);
      if (navigate) {
        Navigator nav;
        for (int key : {gui::KeyW, gui::KeyA, gui::KeyQ}) nav.keyDown(key);
        for (int i = 0; i < 5; ++i) nav.advanceFrame(*models.at(0).scene, models.at(0).view);
      }
      const app::EmbedOutcome outcome = app::embedModel(models, 0, app::Settings{});
      QCOMPARE(outcome.status, 0);
      // Saves the version made by the embedding, found by its returned index, not the opened
      // model.
      written[navigate] = vrml::saveToString(*models.at(size_t(outcome.newModel)).scene);
    }
    // Two empty strings would also be equal, so this keeps the comparison meaningful.
    QVERIFY(!written[0].empty());
    QVERIFY(written[0] == written[1]);
  }

  // The first face set has two triangles, the second a single four-sided face. That face counts as
  // a polygon but not as a triangle, so the totals are 2 + 1 = 3 polygons and the second set
  // reports 0 triangles.
  void propertyLinesFollowTheStatistics() {
    auto scene = sceneOf(
        "Shape { geometry IndexedFaceSet { coord Coordinate { point [0 0 0, 1 0 0, 1 1 0, 0 1 0] } "
        "coordIndex [0 1 2 -1 0 2 3 -1] } }\n"
        "Shape { geometry IndexedFaceSet { coord Coordinate { point [0 0 0, 1 0 0, 1 1 0, 0 1 0] } "
        "coordIndex [0 1 2 3 -1] } }\n");
    const bridge::ModelStatistics stats = bridge::computeStatistics(*scene, "w.wrl");
    const gui::PropertyLines first = gui::propertyLines(stats, 3, 0);
    QCOMPARE(first.modelNumber, std::string("3"));
    QCOMPARE(first.fileName, std::string("w.wrl"));
    QCOMPARE(first.faceSets, (std::vector<std::string>{"0", "1"}));
    QCOMPARE(first.triangles, std::string("2"));
    QCOMPARE(first.totalPolygons, std::string("3"));
    const gui::PropertyLines second = gui::propertyLines(stats, 3, 1);
    QCOMPARE(second.triangles, std::string("0"));
    QCOMPARE(second.polygons, std::string("1"));
  }
};

// Runs with a QCoreApplication only, so these tests need no display and must not create widgets.
QTEST_GUILESS_MAIN(LogicTests)
#include "test_logic.moc"
