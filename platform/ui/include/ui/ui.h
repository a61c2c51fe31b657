// The user-interface toolkit: include this one header.
#pragma once

#include "ui/geometry.h"
#include "ui/label.h"
#include "ui/table_view.h"
#include "ui/text_view.h"
#include "ui/view.h"
#include "ui/view_controller.h"
