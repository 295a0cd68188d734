#pragma once
/// @file vrml.h
/// VRML 2.0 scene library: everything in one include.
#include "vrml/field.h"
#include "vrml/node.h"
#include "vrml/scene.h"
