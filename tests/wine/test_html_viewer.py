"""The HTML viewer under Wine. The browser site's answers to a hosted
control (site_probe.exe asks every question), and the fallback a user sees
when the control gives no document: the start text, reduced to plain text,
in the text control - at once when the control cannot be created, and at
once too when it is registered but no HTML engine is behind it (as Wine
here has it)."""
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import winelib  # noqa: E402

S_OK, S_FALSE = "00000000", "00000001"
E_NOTIMPL, E_NOINTERFACE, E_POINTER = "80004001", "80004002", "80004003"
DISP_E_UNKNOWNNAME, DISP_E_MEMBERNOTFOUND = "80020006", "80020003"

# Every method of the site and the answer a control must get from it.
ANSWERS = {
    "client.SaveObject": E_NOTIMPL, "client.GetMoniker": E_NOTIMPL, "client.GetContainer": E_NOINTERFACE,
    "client.ShowObject": S_OK, "client.OnShowWindow": S_OK, "client.RequestNewObjectLayout": E_NOTIMPL,
    "window.ContextSensitiveHelp": E_NOTIMPL,
    "site.CanInPlaceActivate": S_OK, "site.OnInPlaceActivate": S_OK, "site.OnUIActivate": S_OK,
    "site.OnInPlaceDeactivate": S_OK, "site.OnPosRectChange": S_OK,
    "site.Scroll": E_NOTIMPL, "site.OnUIDeactivate": E_NOTIMPL, "site.DiscardUndoState": E_NOTIMPL,
    "site.DeactivateAndUndo": E_NOTIMPL,
    "uiwindow.GetBorder": E_NOTIMPL, "uiwindow.RequestBorderSpace": E_NOTIMPL,
    "uiwindow.SetBorderSpace": E_NOTIMPL, "uiwindow.SetActiveObject": E_NOTIMPL,
    "frame.InsertMenus": E_NOTIMPL, "frame.SetMenu": E_NOTIMPL, "frame.RemoveMenus": E_NOTIMPL,
    "frame.EnableModeless": E_NOTIMPL, "frame.SetStatusText": S_OK, "frame.TranslateAccelerator": S_OK,
    "dispatch.GetTypeInfoCount": E_NOTIMPL, "dispatch.GetTypeInfo": E_NOTIMPL,
    "dispatch.GetIDsOfNames": DISP_E_UNKNOWNNAME, "dispatch.Invoke": DISP_E_MEMBERNOTFOUND,
}

# QueryInterface: which of the site's interfaces comes back, and the count
# while the answer is held (the site starts at 1).
INTERFACES = {
    "IUnknown": (S_OK, "client", 2), "IOleClientSite": (S_OK, "client", 2),
    "IOleInPlaceSite": (S_OK, "inplacesite", 2), "IOleInPlaceFrame": (S_OK, "frame", 2),
    "IDispatch": (S_OK, "dispatch", 2),
    "IOleWindow": (E_NOINTERFACE, "null", 1), "IOleInPlaceUIWindow": (E_NOINTERFACE, "null", 1),
    "IOleObject": (E_NOINTERFACE, "null", 1), "IOleContainer": (E_NOINTERFACE, "null", 1),
}

START_TEXT = "<b>Northwind Tools</b> 2.4</p>Fast &amp; small<br>Press <b>Install</b>.<style>b{}</style>"
START_TEXT_SHOWN = ["Northwind Tools 2.4", "", "Fast & small", "Press Install."]


class BrowserSiteTest(winelib.WineTestCase):
    def test_site_answers(self):
        code, out = self.session.run(winelib.helper("site_probe.exe"), timeout=60)
        self.assertEqual(code, 0, out)
        got = winelib.values(out)
        for method, answer in ANSWERS.items():
            with self.subTest(method=method):
                self.assertEqual(got.get(method), answer)
        for name, (hr, which, count) in INTERFACES.items():
            with self.subTest(interface=name):
                self.assertEqual(got.get("qi." + name), f"{hr} {which} count={count}")
        self.assertEqual(got["qi.null"], E_POINTER)
        self.assertEqual(got["client.GetContainer.out"], "null")
        self.assertEqual(got["dispatch.GetIDsOfNames.id"], "-1")

        # The in-place context: the site's own frame (one more reference), no
        # document window, the host's client area, a frame info of 20 bytes.
        client = got["host.client"]
        self.assertEqual(got["context"], S_OK)
        self.assertEqual(got["context.frame"], "frame count=+1")
        self.assertEqual(got["context.document"], "null")
        self.assertEqual(got["context.position"], f"0,0,{client}")
        self.assertEqual(got["context.clip"], f"0,0,{client}")
        self.assertEqual(got["context.info"], "cb:20 mdi:0 frame:host accel:null entries:0")
        self.assertEqual(got["created.position"], "0,0,0,0")

        # GetWindow through both in-place interfaces, while the host is a
        # window and after it was destroyed.
        for interface in ("site", "frame"):
            self.assertEqual(got[f"getwindow.alive.{interface}"], f"{S_OK} host")
            self.assertEqual(got[f"getwindow.destroyed.{interface}"], f"{S_FALSE} null")

        # The count goes up and down; at 0 the control is let go and the
        # site's memory is given back.
        self.assertEqual(got["count.addref"], "2 count.release=1 count.last=0")
        self.assertEqual(got["control.count"], "0")
        self.assertEqual((got["site.in_use"], got["site.in_use_after"]), ("1", "0"))


class TextConversionsOnWindows(winelib.WineTestCase):
    def test_shared_cases(self):
        # The table the unit tests check on Linux, against the Windows build.
        cases = winelib.SOURCE / "tests" / "unit" / "ui" / "html_text_cases.txt"
        code, out = self.session.run(winelib.helper("text_probe.exe"), [winelib.windows_path(cases)], timeout=60)
        self.assertEqual((code, out.splitlines()[-1:]), (0, ["cases failed=0"]), out)


class HtmlFallbackTest(winelib.WineTestCase):
    window_manager = True

    def show_start_text(self, env, screenshot):
        """Runs the start dialog with START_TEXT; returns the time the text
        took, the text control's text and whether a viewer window is left."""
        work = self.make_folder("viewer")
        demo = self.session.spawn(winelib.helper("ui_demo.exe"), ["start", "title=Northwind Tools 2.4 Setup",
                                                                  "text=" + START_TEXT], cwd=work, env=env)
        self.addCleanup(winelib.reap, demo)
        title = "title=Northwind Tools 2.4 Setup"
        code, out = self.session.drive("wait", title, "timeout=40000", "list", "state", "id=103", "gettext", "id=103",
                                       "layout", timeout=90)
        self.assertEqual(code, 0, out)
        time.sleep(0.5)  # let the window manager draw the frame
        self.session.screenshot(screenshot)
        self.assertEqual(self.session.drive("wait", title, "click", "id=2", "gone")[0], 0)
        _, result = self.session.finish(demo)
        rows = out.split("\n")
        shown = out.split("enabled=1 visible=1\n", 1)[1]
        text = shown.split("\n105\t", 1)[0]
        self.assertEqual(winelib.layout_faults(winelib.parse_layout(out)), [])
        return int(winelib.values(result)["start_text_ms"]), text, any("UlvHtmlClassName" in r for r in rows)

    def test_without_the_control_the_text_shows_at_once(self):
        elapsed, text, viewer_left = self.show_start_text(None, "html_fallback_no_control")
        self.assertEqual(text.splitlines(), START_TEXT_SHOWN)
        self.assertFalse(viewer_left)
        self.assertLess(elapsed, 5000)

    def test_a_control_without_an_engine_falls_back_at_once(self):
        # The control is registered but no HTML engine is behind it: the
        # viewer sees that before it waits for a document.
        env = dict(self.session.env, WINEDLLOVERRIDES=winelib.WITH_BROWSER_CONTROL)
        elapsed, text, viewer_left = self.show_start_text(env, "html_fallback_no_engine")
        self.assertEqual(text.splitlines(), START_TEXT_SHOWN)
        self.assertFalse(viewer_left)
        self.assertLess(elapsed, 5000)


if __name__ == "__main__":
    unittest.main()
