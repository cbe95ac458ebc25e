// Real MySQL and MariaDB schemas through qvxagent into the stand-in (see e2e_support.h).
#include <gtest/gtest.h>

#include "e2e_support.h"
