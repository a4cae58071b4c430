/*
 * Turns an errno value into words through std::generic_category.
 */
#include "base/errno_text.h"

#include <system_error>

std::string ErrnoText(int aError)
{
    return std::error_code(aError, std::generic_category()).message();
}
