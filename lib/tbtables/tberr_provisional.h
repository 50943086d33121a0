/*
 * Couples an error code with message text the struct itself owns.
 */
#pragma once
#include <string>
struct TbProvisionalError {
    int code;
    std::string msg;
};
