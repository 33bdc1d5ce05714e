"""A headless LibreOffice for the road's print: the word processor on the desk,
listening on the pipe the program attaches to, with a profile of its own. The
road reads the printed document back from it over UNO (python3-uno)."""

import os
import signal
import subprocess
import time

import uno

OFFICE = "/usr/lib/libreoffice/program/soffice"
PIPE = "ondrevel_office"  # the pipe the program looks for its word processor on


class HeadlessOffice:
    def __init__(self, folder, env):
        self.folder = folder
        self.env = env
        self.process = None
        self._desktop = None

    def start(self):
        os.makedirs(self.folder, exist_ok=True)
        profile = uno.systemPathToFileUrl(os.path.join(self.folder, "profile"))
        self.log = open(os.path.join(self.folder, "office.log"), "wb")
        self.process = subprocess.Popen(
            [OFFICE, "--headless", "--invisible", "--nologo", "--norestore", "--nodefault", "--nolockcheck",
             f"-env:UserInstallation={profile}",
             f"--accept=pipe,name={PIPE};urp;StarOffice.ComponentContext"],
            env=self.env, stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT,
            start_new_session=True)

    def desktop(self, timeout=90):
        if self._desktop is not None:
            return self._desktop
        local = uno.getComponentContext()
        resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
        deadline = time.monotonic() + timeout
        while True:
            try:
                context = resolver.resolve(f"uno:pipe,name={PIPE};urp;StarOffice.ComponentContext")
                self._desktop = context.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop",
                                                                                 context)
                return self._desktop
            except Exception:
                if self.process.poll() is not None:
                    raise RuntimeError(f"the office ended with status {self.process.returncode}")
                if time.monotonic() > deadline:
                    raise RuntimeError("the office did not accept a connection in time")
                time.sleep(0.3)

    def _documents(self):
        found = {}
        components = self.desktop().getComponents().createEnumeration()
        while components.hasMoreElements():
            document = components.nextElement()
            if hasattr(document, "getBookmarks"):
                found[document.RuntimeUID] = document
        return found

    def documents(self):
        """The keys of the text documents the office holds now."""
        return set(self._documents())

    def new_document(self, before):
        """A text document that was not there before, once it is filled (it holds
        all its bookmarks), else None."""
        for key, document in self._documents().items():
            if key not in before and document.getBookmarks().hasByName("IdeaDate2"):
                return document
        return None

    @staticmethod
    def text(document):
        """The document's text, paragraphs and line breaks as LF."""
        return document.getText().getString().replace("\r\n", "\n").replace("\r", "\n")

    @staticmethod
    def bookmark_texts(document):
        texts = {}
        bookmarks = document.getBookmarks()
        for name in bookmarks.getElementNames():
            texts[name] = bookmarks.getByName(name).getAnchor().getString().replace("\r\n", "\n").replace("\r", "\n")
        return texts

    def stop(self):
        try:
            documents = list(self._documents().values()) if self._desktop is not None and self.running() else []
        except Exception:
            # The office is going away on its own (its end drops the connection
            # before the process is gone): it is ended below all the same.
            documents = []
        for document in documents:
            try:
                document.close(True)
            except Exception:
                pass
        self._desktop = None
        if self.process and self.running():
            try:
                os.killpg(self.process.pid, signal.SIGTERM)
                self.process.wait(10)
            except Exception:
                try:
                    os.killpg(self.process.pid, signal.SIGKILL)
                except Exception:
                    pass
                self.process.wait(10)
        if self.process:
            self.log.close()

    def running(self):
        return self.process is not None and self.process.poll() is None
