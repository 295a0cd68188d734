#pragma once
/// @file scene.h
/// A loaded world: top-level nodes, routes, PROTO definitions, bound nodes,
/// the load status with its error record, and the renderer hooks.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vrml/node.h"

namespace vrml {

/// One ROUTE: source node and eventOut name to target node and eventIn name.
/// The event names are kept as written ("fraction_changed", "set_translation").
struct Route {
  Node* fromNode = nullptr;
  std::string fromEvent;
  Node* toNode = nullptr;
  std::string toEvent;
  /// The fields the event names resolve to (null when gone).
  Field* fromField() const;
  Field* toField() const;
};

/// A PROTO definition as read: name, interface text, body text (first node
/// only) and the PROTOs defined inside the body, which only the body sees.
struct ProtoDefinition {
  std::string name;
  std::string interfaceText;
  std::string bodyText;
  std::vector<ProtoDefinition> protos;
};

/// Outcome of the last load.
struct ErrorRecord {
  bool ok = true;
  int32_t lineNumber = 0;   ///< line of the error, the header line counting as 1
  std::string token;        ///< text of the token at the error
  std::string lineText;     ///< text of that line (at most 65535 bytes)
  std::string message;      ///< "parse error", "parser stack overflow", a scanner or file message
};

/// What the library asks of a renderer. The program that owns a drawing
/// context fills these in; without hooks nothing is drawn and the library
/// still keeps the list names in the nodes' private fields.
class RenderHooks {
 public:
  virtual ~RenderHooks() = default;
  /// Rebuild the node's rendering list (delete the old one in the node's
  /// private oglDisplayList / oglTextureName field, compile, store the new name).
  virtual void rebuild(Node& node) = 0;
  /// Call the node's rendering list.
  virtual void draw(Node& node) = 0;
  /// The node is being deleted: release its list or texture.
  virtual void release(Node& node) = 0;
};

/// Scene options applied when nodes are initialised.
struct SceneOptions {
  bool generateNormals = false;    ///< per-polygon Normal child for face sets without one
  bool generateTexCoords = false;  ///< planar texture coordinates for textured face sets without them
};

/// A world in memory.
class Scene {
 public:
  Scene();
  ~Scene();
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  /// @name Nodes
  ///@{
  /// The invisible root; its children are the top-level nodes.
  Node& root() { return *m_root; }
  const Node& root() const { return *m_root; }
  Node* firstNode() const { return m_root->firstChild(); }
  /// Appends a top-level node.
  Node* addNode(std::unique_ptr<Node> node);
  /// First node in depth-first order with that DEF name (a reference resolves to its target).
  Node* findNode(std::string_view defName) const;
  /// First node of that type in depth-first order (references skipped).
  Node* findFirstOfType(NodeType type) const;
  Node* findFirstOfType(std::string_view typeName) const;
  /// Deletes a node anywhere in this scene (with its subtree).
  void deleteNode(Node* node);
  ///@}

  /// @name Routes
  ///@{
  /// Adds a route by names; the source event is an eventOut ("x_changed" allowed)
  /// or exposedField, the target an eventIn ("set_x" allowed) or exposedField.
  /// Returns false (and adds nothing) when any of the four is not found.
  bool addRoute(std::string_view fromName, std::string_view fromEvent, std::string_view toName,
                std::string_view toEvent);
  /// Same with resolved nodes.
  bool addRoute(Node* from, std::string_view fromEvent, Node* to, std::string_view toEvent);
  const std::vector<Route>& routes() const { return m_routes; }
  ///@}

  /// @name PROTO definitions
  ///@{
  void registerProto(ProtoDefinition proto);
  const ProtoDefinition* findProto(std::string_view name) const;
  const std::vector<ProtoDefinition>& protos() const { return m_protos; }
  ///@}

  /// @name Bound nodes (Background, Fog, NavigationInfo, Viewpoint)
  ///@{
  /// The bound node of that type, else the scene's default node of that type.
  Node& boundNode(NodeType type);
  /// Pushes a node on its type's bound stack.
  void bind(Node* node);
  /// Pops the top of that type's stack.
  void unbind(NodeType type);
  /// The scene's own default node of that type (never in the tree).
  Node& defaultNode(NodeType type);
  /// Empties the stacks and binds the first node of each bindable type.
  void bindFirstNodes();
  ///@}

  /// @name Whole-scene operations
  ///@{
  /// Deletes every node, route and PROTO and resets the error record.
  void clear();
  /// Runs every node's initialise step in tree order (references skipped) and
  /// sets the scene bounding box.
  void initializeAll();
  /// Runs update on every top-level node.
  void update(const UpdateContext& context);
  BoundingBox boundingBox() const { return m_bbox; }
  /// Puts the viewpoint in use in front of the scene's bounding box.
  void resetView();
  SceneOptions& options() { return m_options; }
  const SceneOptions& options() const { return m_options; }
  void setRenderHooks(RenderHooks* hooks) { m_hooks = hooks; }
  RenderHooks* renderHooks() const { return m_hooks; }
  ///@}

  /// @name Load status
  ///@{
  ErrorRecord& error() { return m_error; }
  const ErrorRecord& error() const { return m_error; }
  ///@}

 private:
  friend class Node;
  void forgetNode(Node* node);
  static int bindableIndex(NodeType type);

  std::unique_ptr<Node> m_root;
  std::vector<Route> m_routes;
  std::vector<ProtoDefinition> m_protos;
  std::vector<Node*> m_bound[4];
  std::unique_ptr<Node> m_defaults[4];
  BoundingBox m_bbox;
  SceneOptions m_options;
  RenderHooks* m_hooks = nullptr;
  ErrorRecord m_error;
};

/// Called with the new line number and the user value while a file loads.
using LineCallback = void (*)(int32_t line, void* userValue);
/// Called with the running count of top-level nodes written and the user value.
using ProgressCallback = void (*)(int32_t count, void* userValue);

/// Load status codes.
enum LoadStatus : int {
  kLoadOk = 0,             ///< "loaded"
  kLoadCannotOpen = -1,    ///< "cannot open the file" (missing or unreadable)
  kLoadParseError = -2,    ///< "parse error" (syntax, stack overflow, PROTO depth, scanner condition)
  kLoadTooLarge = -3,      ///< "world too large" (file or inflated data above the size limit)
  kLoadBadGzip = -4,       ///< "corrupt gzip data"
};

/// The short text of a load status (the one beside its code above).
constexpr const char* loadStatusText(int status) {
  switch (status) {
    case kLoadOk: return "loaded";
    case kLoadCannotOpen: return "cannot open the file";
    case kLoadParseError: return "parse error";
    case kLoadTooLarge: return "world too large";
    case kLoadBadGzip: return "corrupt gzip data";
  }
  return "unknown load status";
}

/// Largest world text accepted (plain or after inflating), in bytes.
inline constexpr size_t kMaxWorldBytes = size_t(1) << 31;

/// Clears the scene and reads a VRML 2.0 file (plain or gzip) into it. When
/// initialize is set every node is initialised afterwards; the first
/// Background, Fog, NavigationInfo and Viewpoint become bound. Returns a
/// LoadStatus; the scene's error record tells the spot of a failure.
int load(Scene& scene, const std::string& path, bool initialize = true, LineCallback lineCallback = nullptr,
         void* userValue = nullptr);
/// Same from text in memory (plain or gzip bytes).
int loadFromMemory(Scene& scene, std::string_view data, bool initialize = true,
                   LineCallback lineCallback = nullptr, void* userValue = nullptr);

/// Error record accessors.
inline bool isOk(const Scene& s) { return s.error().ok; }
inline int32_t errorLineNumber(const Scene& s) { return s.error().lineNumber; }
inline const std::string& errorLineText(const Scene& s) { return s.error().lineText; }
inline const std::string& errorToken(const Scene& s) { return s.error().token; }

/// Writes the scene as VRML 2.0 text. The file is written under a fresh name
/// beside the target and renamed over it only when complete, so a failed save
/// never leaves a truncated world and never touches another file. Returns
/// false when it cannot be created or written, or when a value is not a
/// finite number (such a file could not be read back). Afterwards every node
/// is initialised again.
bool save(Scene& scene, const std::string& path, ProgressCallback progress = nullptr, void* userValue = nullptr);
/// The text save() writes; empty when save() would refuse the scene.
std::string saveToString(Scene& scene);
/// Appends one node and its subtree at the given tab level.
void writeNode(const Node& node, std::string& out, int level);

/// Diagnostics ("Cannot open data file ...") on stderr when enabled; off by default.
void setDiagnostics(bool enabled);

}  // namespace vrml
