#pragma once
// The one way an errno value becomes words in a message.

#include <string>

// The system's text for an errno value ("No space left on device").
std::string ErrnoText(int aError);
