/*
 * Checks the device list as it stands when no test has installed backends: a pseudo-terminal named
 * in the environment comes before the simulated units, and a listed simulated unit can be opened.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/D2xx.h"
#include "platform/PseudoTerminalUnit.h"

// The default device sources are built once per process from the environment, so this test
// has an executable of its own.
TEST(DefaultBackends, SerialPortsComeFirstThenTheSimulatedUnits)
{
    std::string error;
    auto player = zantrel::PseudoTerminalUnit::Create({}, error);
    ASSERT_NE(player, nullptr) << error;
    // Both variables must be set before the first FT_ call, which is when the sources are built
    // from them.
    setenv("ZANTREL_PORTS", player->PortPath().c_str(), 1);
    setenv("ZANTREL_SIMULATE", "2", 1);

    DWORD count = 0;
    ASSERT_EQ(FT_ListDevices(&count, nullptr, FT_LIST_NUMBER_ONLY), FT_OK);
    // The machine may have serial ports of its own, which are listed first, so only the last three
    // entries are compared.
    ASSERT_GE(count, 3u);
    std::vector<std::string> serials;
    for (DWORD i = 0; i < count; ++i) {
        char text[FT_LIST_TEXT_SIZE];
        ASSERT_EQ(FT_ListDevices(reinterpret_cast<void*>(static_cast<std::uintptr_t>(i)), text,
                                 FT_LIST_BY_INDEX | FT_OPEN_BY_SERIAL_NUMBER),
                  FT_OK);
        serials.push_back(text);
    }
    EXPECT_EQ(std::vector<std::string>(serials.end() - 3, serials.end()),
              (std::vector<std::string>{player->PortPath(), "SIM0001", "SIM0002"}));

    FT_HANDLE handle = nullptr;
    ASSERT_EQ(FT_OpenEx(const_cast<char*>("SIM0002"), FT_OPEN_BY_SERIAL_NUMBER, &handle), FT_OK);
    EXPECT_EQ(FT_Close(handle), FT_OK);
    unsetenv("ZANTREL_PORTS");
    unsetenv("ZANTREL_SIMULATE");
}
