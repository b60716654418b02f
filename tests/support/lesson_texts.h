// Test support: the lesson program's texts in their UTF-8 reading.
#pragma once

#include <string>

namespace testing_support::lesson {

// These are held as UTF-8 bytes, so a comparison with any of these texts is of bytes: a changed
// letter form, space, slash or dash makes a different text.
inline const std::string kTitle = "Vaxo Team Information";
inline const std::string kQuestion = "هل تريد استخدام برنامج أ/Yarl";
inline const std::string kWelcome = "مرحبا بك في سلسلة الفيزياء و Vaxo -- م/ Dask";
inline const std::string kCaption = "الاتصال بفريق عمل Vaxo";
inline const std::string kRefused = "لا يمنك الدخول للبرنامج لأنك اخترت لا";
inline const std::string kContact = "هل ترغب في الاتصال بفريق عمل Vaxo";
inline const std::string kContactRefused = "نأسف لا يمكنك الاتصال بفريق العمل";

}  // namespace testing_support::lesson
