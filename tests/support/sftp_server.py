"""SFTP server for the tests: paramiko on 127.0.0.1, one user with a password.

Serves --root as "/", with sessions starting in --home (below the root, as on a real server).
Prints "KEY <type> <base64>" (its host key) and "PORT <n>" once it listens, logs the operations it
receives to --log (name, then the paths, separated by tabs; AUTH with the user name for every
password login tried) and ends when its standard input
reaches end of file, so it never outlives the test that started it.
"""

import argparse
import os
import socket
import sys
import threading

import paramiko
from paramiko.sftp import SFTP_FAILURE, SFTP_NO_SUCH_FILE, SFTP_OK, SFTP_PERMISSION_DENIED


def load_host_key(path):
    if not os.path.exists(path):
        paramiko.ECDSAKey.generate(bits=256).write_private_key_file(path)
    return paramiko.ECDSAKey.from_private_key_file(path)


class Server(paramiko.ServerInterface):
    def __init__(self, options, record):
        self.options = options
        self.record = record

    def get_allowed_auths(self, username):
        return "password"

    def check_auth_password(self, username, password):
        self.record("AUTH", username)
        if username == self.options.user and password == self.options.password:
            return paramiko.AUTH_SUCCESSFUL
        return paramiko.AUTH_FAILED

    def check_channel_request(self, kind, chanid):
        return paramiko.OPEN_SUCCEEDED if kind == "session" else paramiko.OPEN_FAILED_ADMINISTRATIVELY_PROHIBITED


def make_recorder(log):
    lock = threading.Lock()

    def record(*fields):
        with lock:
            log.write("\t".join(fields) + "\n")
            log.flush()

    return record


def hang():
    """Never answers: the request's session waits as on a frozen server."""
    threading.Event().wait()


class SilentHandle(paramiko.SFTPHandle):
    """An open file whose WRITE (after the first) or CLOSE requests may go unanswered."""

    silent = set()

    def write(self, offset, data):
        if "WRITE" in self.silent and offset > 0:
            hang()
        return super().write(offset, data)

    def close(self):
        if "CLOSE" in self.silent and getattr(self, "writefile", None) is not None:
            hang()
        return super().close()


def make_sftp_interface(options, record):
    silent = {c for c in options.silent.split(",") if c}
    SilentHandle.silent = silent
    root = os.path.realpath(options.root)
    home = "/" + os.path.relpath(options.home, root).replace(os.sep, "/")

    class Files(paramiko.SFTPServerInterface):
        def canonicalize(self, path):
            joined = path if path.startswith("/") else home + "/" + path
            return os.path.normpath(joined).replace("//", "/")

        def local(self, path):
            return os.path.join(root, self.canonicalize(path).lstrip("/"))

        def open(self, path, flags, attr):
            record("OPEN", self.canonicalize(path))
            if options.refuse_upload and flags & (os.O_WRONLY | os.O_RDWR):
                return SFTP_PERMISSION_DENIED
            mode = "wb" if flags & (os.O_WRONLY | os.O_RDWR) else "rb"
            try:
                fd = os.open(self.local(path), flags | getattr(os, "O_BINARY", 0), 0o644)
                handle = SilentHandle(flags)
                f = os.fdopen(fd, mode)
                if mode == "wb":
                    handle.writefile = f
                else:
                    handle.readfile = f
                return handle
            except OSError as e:
                return paramiko.SFTPServer.convert_errno(e.errno)

        def list_folder(self, path):
            record("LIST", self.canonicalize(path))
            try:
                local = self.local(path)
                return [paramiko.SFTPAttributes.from_stat(os.stat(os.path.join(local, n)), n)
                        for n in os.listdir(local)]
            except OSError as e:
                return paramiko.SFTPServer.convert_errno(e.errno)

        def stat(self, path):
            record("STAT", self.canonicalize(path))
            try:
                return paramiko.SFTPAttributes.from_stat(os.stat(self.local(path)))
            except OSError as e:
                return paramiko.SFTPServer.convert_errno(e.errno)

        lstat = stat

        def rename(self, oldpath, newpath):
            record("RENAME", self.canonicalize(oldpath), self.canonicalize(newpath))
            if "RENAME" in silent:
                hang()
            if options.refuse_rename:
                return SFTP_FAILURE
            try:
                os.replace(self.local(oldpath), self.local(newpath))
            except OSError as e:
                return paramiko.SFTPServer.convert_errno(e.errno)
            return SFTP_OK

        posix_rename = rename

        def remove(self, path):
            record("REMOVE", self.canonicalize(path))
            return SFTP_NO_SUCH_FILE

    return Files


def serve(connection, options, host_key, files, record):
    transport = paramiko.Transport(connection)
    transport.add_server_key(host_key)
    transport.set_subsystem_handler("sftp", paramiko.SFTPServer, files)
    try:
        transport.start_server(server=Server(options, record))
    except (paramiko.SSHException, EOFError, OSError):
        return
    while transport.is_active():
        transport.join(0.5)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--home", required=True, help="the login directory, below the root")
    parser.add_argument("--host-key", required=True, help="made when missing")
    parser.add_argument("--log", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--refuse-upload", action="store_true")
    parser.add_argument("--refuse-rename", action="store_true")
    parser.add_argument("--silent", default="",
                        help="requests never answered: WRITE (after the first), CLOSE, RENAME")
    options = parser.parse_args()

    host_key = load_host_key(options.host_key)
    log = open(options.log, "a", encoding="utf-8")
    record = make_recorder(log)
    files = make_sftp_interface(options, record)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)

    def stop_at_end_of_input():
        sys.stdin.read()
        os._exit(0)

    threading.Thread(target=stop_at_end_of_input, daemon=True).start()
    print("KEY %s %s" % (host_key.get_name(), host_key.get_base64()), flush=True)
    print("PORT %d" % listener.getsockname()[1], flush=True)
    while True:
        connection, _ = listener.accept()
        threading.Thread(target=serve, args=(connection, options, host_key, files, record),
                         daemon=True).start()


if __name__ == "__main__":
    main()
