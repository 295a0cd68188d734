/*
 * Turns a file name typed for input or output into a type and the path to use. The extension of
 * the last path component decides the type, and raw frames get a base name instead of a file name.
 */
#include "cinetra/app/names.h"

#include "cinetra/io/raw_yuv_source.h"
#include "cinetra/io/tables.h"

namespace cinetra::app {
namespace {

struct FolderAndName {
  std::string folder;  // with its trailing separator
  std::string name;
};

FolderAndName split(const std::string& path) {
  const size_t sep = path.find_last_of('/');
  if (sep == std::string::npos) return {std::string(), path};
  return {path.substr(0, sep + 1), path.substr(sep + 1)};
}

}  // namespace

ResolvedName resolveInput(const std::string& name) {
  ResolvedName r;
  const FolderAndName fn = split(name);
  const size_t dot = fn.name.find_last_of('.');
  if (fn.name.empty()) return r;
  // A leading dot does not start an extension, so both "clip" and ".clip" are taken whole as the
  // base of raw frames.
  if (dot == std::string::npos || dot == 0) {
    r.type = kTypeYuv;
    r.path = name;
    return r;
  }
  r.type = inputTypeOfExtension(fn.name.substr(dot + 1));
  if (r.type == kTypeYuv) {
    const std::string base = proposeBaseName(fn.name);
    r.path = base.empty() ? std::string() : fn.folder + base;
  } else {
    r.path = name;
  }
  return r;
}

// For raw output "out/clip.Y" the cut removes 6 - 4 = 2 characters and leaves "out/clip". A path
// ending in a slash has no name part and returns the default result.
ResolvedName resolveOutput(const std::string& name) {
  ResolvedName r;
  const FolderAndName fn = split(name);
  if (fn.name.empty()) return r;
  const size_t dot = fn.name.find_last_of('.');
  if (dot == std::string::npos || dot == 0) {
    r.type = kTypeYuv;
    r.path = name;
    return r;
  }
  r.type = outputTypeOfExtension(fn.name.substr(dot + 1));
  // Save As cuts the trailing ".Y": the rest is the base of the raw frames.
  r.path = r.type == kTypeYuv ? name.substr(0, name.size() - (fn.name.size() - dot)) : name;
  return r;
}

}  // namespace cinetra::app
