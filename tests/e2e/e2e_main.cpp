/*
 * Runs the end-to-end tests: prepares the Qt process, builds the core application, then runs every
 * registered GoogleTest test.
 */
#include <QCoreApplication>

#include <gtest/gtest.h>

#include "qt/process/processsetup.h"

int main(int argc, char **argv)
{
    quorvel::prepareQtProcess();
    // The tests pump this application's event loop through processEvents while they wait, so it
    // must exist before any test runs.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
