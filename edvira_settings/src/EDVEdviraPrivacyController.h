// The page of the privacy sheet: the pane's privacy disclosure, an RTF document among the
// bundle's resources, in one scrollable text view with 60-point margins on a white page.
#pragma once

#include "ui/view_controller.h"

#include "runtime/runtime.h"

class EDVEdviraPrivacyController final : public ui::ViewController {
public:
    static rt::Class& runtime_class();

    // Builds the page's view once it has been loaded. When the document cannot be read the text
    // view stays empty and, with Edvira's debug level on, one line says why.
    void viewDidLoad();
};
