// Console bytes as the programs print Japanese (ISO-2022-JP), for writing
// a test's expected output out in full:
//
//   "Satellite state : " JIS "\x4d\x2d\x38\x7a" ASCII " A\n"  // 有効
#ifndef SUPPORT_JIS_H
#define SUPPORT_JIS_H

// Into JIS X 0208, and back to ASCII.
#define JIS "\x1b$B"
#define ASCII "\x1b(B"

#endif
