// The folder Browse gives: a picked parent keeps the product's folder.
#include <gtest/gtest.h>

#include <string>

#include "ui/destination_choice.h"

namespace mv {
namespace {

TEST(DestinationChoice, PickedParentKeepsTheProductFolder) {
    struct {
        const char* current;
        bool exists;
        const char* picked;
        const char* result;
    } cases[] = {
        {"C:\\Program Files\\Tundra", false, "D:\\Apps", "D:\\Apps\\Tundra"},
        {"C:\\Program Files\\Tundra\\", false, "D:\\", "D:\\Tundra"},
        {"C:\\Program Files\\Tundra", false, "D:\\Apps\\TUNDRA", "D:\\Apps\\TUNDRA"},  // already there
        {"C:\\Program Files\\Tundra", true, "D:\\Apps", "D:\\Apps"},   // an existing folder was the choice
        {"C:\\", false, "D:\\Apps", "D:\\Apps"},                       // no product folder
        {"Tundra", false, "D:\\Apps", "D:\\Apps"},
        {"", false, "D:\\Apps", "D:\\Apps"},
    };
    for (const auto& c : cases) {
        char out[1024];
        browsed_destination(c.current, c.exists, c.picked, out, sizeof out);
        EXPECT_EQ(std::string(out), c.result) << c.current << " / " << c.picked;
    }
    char small[10];
    browsed_destination("C:\\Program Files\\Tundra", false, "D:\\Apps", small, sizeof small);
    EXPECT_EQ(std::string(small), "D:\\Apps");  // no room: the picked folder alone
}

}  // namespace
}  // namespace mv
