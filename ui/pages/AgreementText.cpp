/*
 * Keeps the whole licence agreement as one constant block of text and hands it out as a view,
 * without copying or allocating. The text carries no layout of its own beyond line feeds: a
 * paragraph is one long source line, and breaking it to fit the page is left to the wrapping. A
 * change of wording can therefore change the number of wrapped lines, even when no line feed is
 * added or removed.
 */
#include "ui/pages/EULAView.h"

namespace ambrin {

// The program's own agreement text. Plain ASCII from 32 to 122 and line feeds; the page's
// wrapping gives it 87 lines, which its scroll range is made for.
std::string_view AgreementText() noexcept
{
    // The literal is raw, so what stands between the parentheses is the text itself: indentation
    // would show up as spaces, a backslash would stay a backslash, and the quotation marks in
    // clause 1 need no escape. The title follows the opening parenthesis directly and the last
    // line touches the closing one, so there is no empty line at either end. Clauses refer to each
    // other by number (10 names 4, 11, 12 and 13; 15 names 11), so inserting or moving a clause
    // means correcting those references too. Typographic quotes, long dashes and accented letters
    // fall outside the permitted characters.
    static constexpr std::string_view text = R"text(AMBRIN END USER LICENCE AGREEMENT

Please read this agreement carefully before you use Ambrin. By clicking I ACCEPT below you agree to be bound by its terms. If you do not agree, do not use the software and remove it from your computer.

1. Definitions. "Software" means the Ambrin plug-in, the stand-alone application, the patches, sounds, images and typefaces that come with them, and any updates that Quenby makes available to you. "You" means the person or the organisation that installs or uses the Software.

2. Licence. Quenby grants you a personal, non-exclusive and non-transferable licence to install and use the Software on computers that you own or control, for making music, for teaching and for any other lawful purpose. You may make one copy of the Software for backup.

3. Restrictions. You may not rent, lease, lend, sell or sublicense the Software, and you may not remove any notice of copyright from it. You may not reverse engineer, decompile or disassemble the Software, except where the law of your country allows it in spite of this restriction.

4. Your content. Patches, recordings and scripts that you make with the Software belong to you. Quenby claims no rights in them. You are responsible for making copies of your own work; the Software stores it in the user data folder of your computer.

5. Factory content. The patches and sounds that come with the Software may be used in your own music, commercial or not, without further permission. You may not distribute them on their own, as part of a sound library, or in a product that competes with the Software.

6. Network. Once per start the Software may ask the service of Quenby for news and for a list of factory patches, and it may download the patches that are listed there. No personal data and no content of yours is sent with these requests.

7. Third-party software. The Software contains free and open source components. Their licences are part of this agreement only as far as they concern those components, and nothing here limits the rights that those licences give you.

8. Hosted plug-ins. The Software can load plug-ins made by other companies. Those plug-ins are covered by their own licences. Quenby is not responsible for them, for their behaviour or for any harm they cause to your work or your computer.

9. Updates. Quenby may provide updates of the Software from time to time. This agreement covers each update unless the update comes with an agreement of its own, which then takes the place of this one.

10. Termination. This licence ends at once if you fail to keep any of its terms. When it ends you must stop using the Software and delete every copy of it that you hold. Clauses 4, 11, 12 and 13 remain in force after the licence ends.

11. No warranty. The Software is provided as it is, without any warranty of any kind, express or implied, including any warranty that it is fit for a particular purpose or free of errors. You use it at your own risk, on stage and in the studio alike.

12. Limitation of liability. To the extent the law allows it, Quenby is not liable for any loss of data, loss of profits or any indirect, special or consequential damage that comes from the use of the Software or from being unable to use it, even when Quenby was told that such damage could happen.

13. Law. This agreement is governed by the law of the country where Quenby has its seat. If a part of it is found to be invalid, the rest of it stays in force.

14. Entire agreement. This is the whole agreement between you and Quenby about the Software. It takes the place of any earlier promise, offer or agreement about it, spoken or written.

15. Support. Quenby answers questions about the Software by electronic mail and keeps a list of known problems on its pages. Support is given in good faith and does not change the terms of clause 11.

16. Export. You may not use or export the Software in breach of the export laws of any country that apply to you or to the Software.

17. Evaluation. A copy of the Software marked as an evaluation copy may be used for thirty days only, to find out whether it suits your needs.

Thank you for choosing Ambrin.
Scroll to the end of this text to accept it.
Quenby, maker of Ambrin.)text";
    // Returned by value, the view is only a pointer and a length. The characters have static
    // storage, so it stays valid after the return and for the rest of the run; a caller neither
    // frees nor needs to copy them. The length is worked out at compile time and leaves out the
    // terminating null.
    return text;
}

} // namespace ambrin
