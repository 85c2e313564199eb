"""FTP server for the tests: pyftpdlib on 127.0.0.1 with faults on demand.

Prints "PORT <n>" once it listens, logs every received command to --log (one line per command:
name, raw argument and the normalised remote path, separated by tabs; "TIMEOUT" when it has ended
an idle session) and ends when its standard input reaches end of file, so it never outlives the
test that started it.
"""

import argparse
import logging
import os
import sys
import threading

from pyftpdlib.authorizers import AuthenticationFailed, DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler, TLS_DTPHandler, TLS_FTPHandler
from pyftpdlib.log import config_logging
from pyftpdlib.servers import FTPServer

PATH_COMMANDS = {"CWD", "XCWD", "STOR", "RNFR", "RNTO", "DELE", "MKD", "RMD", "SIZE", "RETR"}


def numbers(text):
    return {int(n) for n in text.split(",") if n}


def escape(text):
    return text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")


class TestAuthorizer(DummyAuthorizer):
    """Refuses every login, or the logins with the given numbers (from 1, over the server's life)."""

    def __init__(self, refuse_all, refuse_at):
        super().__init__()
        self.refuse_all = refuse_all
        self.refuse_at = refuse_at
        self.logins = 0

    def validate_authentication(self, username, password, handler):
        self.logins += 1
        if self.refuse_all or self.logins in self.refuse_at:
            raise AuthenticationFailed("Login refused by test server.")
        super().validate_authentication(username, password, handler)


class DroppingDTPHandler(DTPHandler):
    """Closes the whole session as soon as the first bytes of an upload arrive."""

    def handle_read(self):
        super().handle_read()
        if self.tot_bytes_received > 0 and not self.transfer_finished:
            self.cmd_channel.close()

    handle_read_event = handle_read


class StallingDTPHandler(DTPHandler):
    """Stops reading an upload after its first bytes, so that the client's sending stalls."""

    timeout = 0  # never ends the stalled transfer itself

    def handle_read(self):
        super().handle_read()
        if self.tot_bytes_received > 0:
            self.modify_ioloop_events(0)

    handle_read_event = handle_read


class LateConfirmingDTPHandler(DTPHandler):
    """Confirms a finished upload (226) only after `delay` seconds; the file is complete before."""

    delay = 0

    def close(self):
        if self.receive and self._resp and self._resp[0].startswith("226"):
            (reply, logfun), self._resp = self._resp, ()
            # Scheduled on the session, so that it is dropped when the session ends first.
            self.cmd_channel.call_later(self.delay, self.cmd_channel.respond, reply, logfun=logfun)
        super().close()


class EarlyHandshakeTLSDTPHandler(TLS_DTPHandler):
    """libcurl starts TLS on a data connection as soon as it is open, before it sends the command
    that uses it; pyftpdlib would take that early handshake for a dropped connection."""

    def readable(self):
        if not self.receive and not self._initialized:
            return self._ssl_accepting or self._ssl_want_read
        return super().readable()


class ImplicitTLSMixin:
    """TLS from the first byte: the greeting waits for the handshake."""

    def handle(self):
        self.secure_connection(self.ssl_context)

    def handle_ssl_established(self):
        super().handle()


def base_handler(options):
    if not options.tls:
        return FTPHandler
    TLS_FTPHandler.certfile = options.certificate
    TLS_FTPHandler.tls_control_required = True
    TLS_FTPHandler.tls_data_required = True
    if options.tls == "explicit":
        return TLS_FTPHandler
    return type("ImplicitTLSHandler", (ImplicitTLSMixin, TLS_FTPHandler), {})


def make_handler(options, log, login_dir):
    stor_count = [0]
    fail_at = numbers(options.fail_stor_at)
    silent = {c for c in options.silent.split(",") if c}

    class TestHandler(base_handler(options)):
        auth_failed_timeout = 0

        def handle_auth_success(self, home, password, msg_login):
            super().handle_auth_success(home, password, msg_login)
            self.fs.cwd = login_dir

        def pre_process_command(self, line, cmd, arg):
            path = ""
            if cmd in PATH_COMMANDS and self.fs is not None and arg:
                path = self.fs.ftpnorm(arg)
            shown = "******" if cmd == "PASS" else arg
            log.write("%s\t%s\t%s\n" % (escape(cmd), escape(shown), escape(path)))
            log.flush()
            if cmd in silent:
                return  # received, never answered: the session hangs as on a frozen server
            super().pre_process_command(line, cmd, arg)

        def handle_timeout(self):
            super().handle_timeout()
            log.write("TIMEOUT\t\t\n")
            log.flush()

        def ftp_STOR(self, file, mode="w"):
            stor_count[0] += 1
            if options.refuse_stor or stor_count[0] in fail_at:
                self.respond("550 Upload refused by test server.")
                return
            return super().ftp_STOR(file, mode)

        def ftp_RNTO(self, path):
            if options.refuse_rename:
                self._rnfr = None
                self.respond("550 Rename refused by test server.")
                return
            return super().ftp_RNTO(path)

    if options.tls:
        TestHandler.dtp_handler = EarlyHandshakeTLSDTPHandler
    if options.drop_mid_upload:
        TestHandler.dtp_handler = DroppingDTPHandler
    if options.stall_upload:
        TestHandler.dtp_handler = StallingDTPHandler
    if options.delay_upload_reply:
        LateConfirmingDTPHandler.delay = options.delay_upload_reply
        TestHandler.dtp_handler = LateConfirmingDTPHandler
    if options.idle_timeout:
        TestHandler.timeout = options.idle_timeout
    return TestHandler


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--home", required=True, help="the login directory")
    parser.add_argument("--root", help="served as \"/\"; the login directory by default")
    parser.add_argument("--log", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--tls", choices=["explicit", "implicit"], help="FTP over TLS")
    parser.add_argument("--certificate", help="PEM with the certificate chain and its key")
    parser.add_argument("--refuse-login", action="store_true")
    parser.add_argument("--refuse-stor", action="store_true")
    parser.add_argument("--refuse-rename", action="store_true")
    parser.add_argument("--drop-mid-upload", action="store_true")
    parser.add_argument("--stall-upload", action="store_true")
    parser.add_argument("--delay-upload-reply", type=float, default=0, help="seconds")
    parser.add_argument("--fail-stor-at", default="", help="STOR numbers to refuse, e.g. 1,3")
    parser.add_argument("--refuse-login-at", default="", help="login numbers to refuse, e.g. 2")
    parser.add_argument("--silent", default="", help="commands never answered, e.g. RNTO,QUIT")
    parser.add_argument("--idle-timeout", type=float, default=0, help="seconds; 0 keeps the default")
    options = parser.parse_args()
    config_logging(level=logging.WARNING)

    # pyftpdlib serves the user's home as "/"; a login directory below that root is set per session.
    root = options.root or options.home
    login_dir = "/" + os.path.relpath(options.home, root).replace(os.sep, "/")
    login_dir = "/" if login_dir == "/." else login_dir
    authorizer = TestAuthorizer(options.refuse_login, numbers(options.refuse_login_at))
    authorizer.add_user(options.user, options.password, root, perm="elradfmwMT")

    log = open(options.log, "a", encoding="utf-8")
    handler = make_handler(options, log, login_dir)
    handler.authorizer = authorizer
    server = FTPServer(("127.0.0.1", 0), handler)

    def stop_at_end_of_input():
        sys.stdin.read()
        os._exit(0)

    threading.Thread(target=stop_at_end_of_input, daemon=True).start()
    print("PORT %d" % server.socket.getsockname()[1], flush=True)
    # A fixed poll interval: pyftpdlib's epoll loop waits forever when a timer comes due at once.
    server.serve_forever(timeout=0.05, handle_exit=False)


if __name__ == "__main__":
    main()
