// The answers of the replace prompt, by the hot key of each button.
#pragma once

namespace mv {

enum class ReplaceAnswer : char { Replace = 'Y', ReplaceAll = 'A', Rename = 'R', Skip = 'N', SkipAll = 'L', Cancel = 'C' };

}  // namespace mv
