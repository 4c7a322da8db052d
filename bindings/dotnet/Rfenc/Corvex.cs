// SPDX-License-Identifier: MIT
// corvex (serial encoder on a COM port): every export of corvex.dll / libcorvex.so.0.
//
// Every declaration uses CallingConvention.StdCall: the 32-bit DLL's exports are __stdcall. On
// 64-bit Windows and on Linux there is one calling convention, which StdCall then means.
// Handles are IntPtr (pointer-sized, as the library's ReaderHandle). Buffers are byte arrays the
// caller prepares as each comment says; text arguments are byte arrays too (ASCII, ending in a
// zero byte), so a key can be wiped after the call, which a string cannot.
using System;
using System.Runtime.InteropServices;

namespace Rfenc
{
    /// <summary>Results of corvex's functions.</summary>
    public enum CorvexResult
    {
        /// <summary>Done.</summary>
        Ok = 0,
        /// <summary>The exchange failed or the encoder refused (no card, wrong key, no reply).</summary>
        Failed = -1,
        /// <summary>A buffer failed the library's check (a zero byte, a null pointer); nothing was sent.</summary>
        BadBuffer = -2,
        /// <summary>rf_init while the link is open (corvex drives one encoder per process).</summary>
        AlreadyOpen = -3,
        /// <summary>rf_init has not opened the link.</summary>
        LinkClosed = 10,
    }

    /// <summary>The exports of corvex. See corvex.h for every argument.</summary>
    public static class Corvex
    {
        /// <summary>The library name: corvex.dll on Windows; on Linux Mono maps it to
        /// libcorvex.so.0 (Rfenc.dll.config).</summary>
        public const string Library = "corvex";

        public const int BlockSize = 16;
        /// <summary>rf_read's buffer: 16 bytes and a zero byte behind them.</summary>
        public const int ReadBufferSize = 17;
        public const int BlockHexSize = 32;
        /// <summary>rf_read_hex's buffer: 32 characters and two zero bytes.</summary>
        public const int ReadHexBufferSize = 34;
        public const int KeySize = 6;
        public const int KeyHexSize = 12;
        public const int StatusBufferSize = 11;

        /// <summary>What a corvex result means.</summary>
        public static string Meaning(int result)
        {
            switch ((CorvexResult)result)
            {
                case CorvexResult.Ok: return "done";
                case CorvexResult.Failed:
                    return "the exchange failed or the encoder refused (no card, wrong key, no reply)";
                case CorvexResult.BadBuffer:
                    return "a buffer failed the library's check (a zero byte, a null pointer); nothing was sent";
                case CorvexResult.AlreadyOpen:
                    return "the link is already open (corvex drives one encoder per process)";
                case CorvexResult.LinkClosed: return "the link is not open";
                default: return "not a corvex result code";
            }
        }

        // ---- Link ----

        /// <summary>Opens COM(portIndex + 1), portIndex 0-9. The handle; IntPtr.Zero when the port
        /// cannot be opened; (IntPtr)(-3) when the link is already open.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern IntPtr rf_init(int portIndex, int baud);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int rf_exit(IntPtr reader);

        // ---- Card operations ----

        /// <summary>The card's serial number, the first byte the card sent most significant.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int rf_card(IntPtr reader, byte mode, out uint serial);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int rf_request(IntPtr reader, byte mode, out uint serial);

        /// <summary>6 raw key bytes; a key with a zero byte gives -2: use rf_load_key_hex.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int rf_load_key(IntPtr reader, byte mode, byte sector, byte[] key);

        /// <summary>12 upper-case hex characters (a lower-case letter gives another byte), then a
        /// zero byte. Takes every key value.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int rf_load_key_hex(IntPtr reader, byte mode, byte sector, byte[] keyHex);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int rf_authentication(IntPtr reader, byte mode, byte sector);

        /// <summary>blockData: ReadBufferSize bytes whose first 16 are non-zero on entry (else -2):
        /// fill it with 0xFF. On 0, bytes 0-15 hold the block.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int rf_read(IntPtr reader, byte block, [In, Out] byte[] blockData);

        /// <summary>blockHex: ReadHexBufferSize bytes whose first 16 are non-zero on entry.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int rf_read_hex(IntPtr reader, byte block, [In, Out] byte[] blockHex);

        /// <summary>16 raw bytes; a block with a zero byte gives -2: use rf_write_hex.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int rf_write(IntPtr reader, byte block, byte[] blockData);

        /// <summary>32 hex characters, then a zero byte. Takes every block value.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int rf_write_hex(IntPtr reader, byte block, byte[] blockHex);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int rf_halt(IntPtr reader);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int rf_HL_read(IntPtr reader, int unused1, uint block, int unused2,
                                            [In, Out] byte[] blockData, int unused3);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int rf_HL_readhex(IntPtr reader, int unused1, uint block, int unused2,
                                               [In, Out] byte[] blockHex, int unused3);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int rf_HL_write(IntPtr reader, int unused1, uint block, int unused2,
                                             byte[] blockData);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int rf_HL_writehex(IntPtr reader, int unused1, uint block, int unused2,
                                                byte[] blockHex);

        /// <summary>Stores 8 into selectAnswer[0]; sends nothing.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int rf_select(IntPtr reader, int unused, [Out] byte[] selectAnswer);

        // ---- Device operations ----

        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int rf_beep(IntPtr reader, int unused);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int rf_settime(IntPtr reader, byte[] clockBytes);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int rf_settimehex(IntPtr reader, byte[] clockHex);

        /// <summary>Sets the encoder's clock to the PC's, then reads its status: statusText holds
        /// StatusBufferSize bytes whose first 5 are non-zero on entry.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int rf_get_status(IntPtr reader, [In, Out] byte[] statusText);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int GetDevVersion([In, Out] byte[] statusText);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int rf_comm_check(IntPtr reader, int unused);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int set_host_check(int unused);
    }
}
