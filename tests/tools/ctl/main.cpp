// The sessions under test run on Qt threads with QSerialPort: a QCoreApplication must exist.
#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include "qt/process/processsetup.h"

namespace {

// apply and provision record every unit in the user's ledger: each test gets a data folder of its
// own (the programs it starts inherit it), so that no test writes the machine's ledger and none
// finds a unit another test provisioned.
class OwnDataFolder : public ::testing::EmptyTestEventListener
{
    void OnTestStart(const ::testing::TestInfo &) override
    {
        m_folder = std::make_unique<QTemporaryDir>();
        qputenv("XDG_DATA_HOME", m_folder->path().toLocal8Bit());
    }
    void OnTestEnd(const ::testing::TestInfo &) override { m_folder.reset(); }

    std::unique_ptr<QTemporaryDir> m_folder;
};

} // namespace

int main(int argc, char *argv[])
{
    quorvel::prepareQtProcess();
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new OwnDataFolder);
    return RUN_ALL_TESTS();
}
