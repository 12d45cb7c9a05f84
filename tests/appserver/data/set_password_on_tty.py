# Runs kovaniserver --set-password on a pseudo-terminal, types the password
# twice and prints what the terminal showed (with the exit code), so a test
# can see that the password was not echoed.
import os, pty, sys, time, select
prog, db = sys.argv[1], sys.argv[2]
pid, fd = pty.fork()
if pid == 0:
    os.execv(prog, [prog, '--set-password', 'admin', 'Database.Path=' + db])
out = b''
def read_until(token, limit=20):
    global out
    end = time.time() + limit
    while token not in out and time.time() < end:
        r, _, _ = select.select([fd], [], [], 0.2)
        if r:
            try: out += os.read(fd, 1024)
            except OSError: break
read_until(b'New password: ')
os.write(fd, b'tty secret\n')
read_until(b'Repeat the new password: ')
os.write(fd, b'tty secret\n')
read_until(b'Password set for')
read_until(b'\n', 5)
_, status = os.waitpid(pid, 0)
sys.stdout.write(out.decode().replace('\r', ''))
print('exit', os.waitstatus_to_exitcode(status))
