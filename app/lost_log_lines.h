// What the run log could not take, told where the operator still looks.
#pragma once

// When lines of this run did not reach the run log (it could not be opened,
// a full disk, a file size limit), says how many on standard error, with the
// log's path; nothing otherwise. Console, log and exit code stay as they are.
void tellLostLogLines();
