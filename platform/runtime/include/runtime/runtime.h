// The object runtime: include this one header.
#pragma once

#include "runtime/box.h"
#include "runtime/message.h"
#include "runtime/object.h"
#include "runtime/plugin.h"
#include "runtime/selector.h"
