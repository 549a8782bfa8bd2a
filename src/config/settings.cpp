// The one settings record of the program.
#include "config/settings.h"

settings_record settings;
