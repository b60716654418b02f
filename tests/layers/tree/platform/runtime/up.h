#pragma once
  #  include "../files/files.h"
