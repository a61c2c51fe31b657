// The student's page: the progress group. Its activity rows, footer link and "Show More"
// button are built on this group.
#include "EDVEdviraSettingsController.h"

rt::Id EDVEdviraSettingsController::createStudentSpecifiers()
{
    std::vector<rt::Id> rows;
    rows.push_back(Specifier::groupSpecifierWithID_name(rt::box("StudentProgressGroupID"),
                                                        EDVLocalizedString("STUDENT_ACTIVITY_HEADER")));
    return rt::box_list(std::move(rows));
}
