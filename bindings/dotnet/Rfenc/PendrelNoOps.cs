// SPDX-License-Identifier: MIT
// pendrel's exports without device behaviour: they read no argument and return 0. Declared so a
// host ported from the classic library keeps compiling; the argument counts are the DLL's.
using System;
using System.Runtime.InteropServices;

namespace Rfenc
{
    public static partial class Pendrel
    {
        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int lib_ver(int a1);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int set_host_check(int a1);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int set_host_485(int a1);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int rf_comm_check(IntPtr reader, int a2);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int rf_ctl_mode(IntPtr reader, int a2);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int rf_disp_mode(IntPtr reader, int a2);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int rf_get_status(IntPtr reader, int a2);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int rf_gettimehex(IntPtr reader, int a2);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int rf_reset(IntPtr reader, int a2);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int rf_restore(IntPtr reader, int a2);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int rf_setbright(IntPtr reader, int a2);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int rf_settimehex(IntPtr reader, int a2);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int rf_transfer(IntPtr reader, int a2);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int rf_decrement(IntPtr reader, int a2, int a3);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int rf_increment(IntPtr reader, int a2, int a3);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int rf_initval(IntPtr reader, int a2, int a3);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int rf_readval(IntPtr reader, int a2, int a3);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int rf_srd_snr(IntPtr reader, int a2, int a3);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int rf_decrypt(IntPtr reader, int a2, int a3, int a4);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int rf_encrypt(IntPtr reader, int a2, int a3, int a4);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int rf_srd_eeprom(IntPtr reader, int a2, int a3, int a4);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int rf_swr_eeprom(IntPtr reader, int a2, int a3, int a4);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int rf_HL_initval(IntPtr reader, int a2, int a3, int a4, int a5);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int rf_HL_read(IntPtr reader, int a2, int a3, int a4, int a5);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int rf_HL_readhex(IntPtr reader, int a2, int a3, int a4, int a5);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int rf_HL_write(IntPtr reader, int a2, int a3, int a4, int a5);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int rf_HL_writehex(IntPtr reader, int a2, int a3, int a4, int a5);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int rf_HL_decrement(IntPtr reader, int a2, int a3, int a4, int a5,
                                                     int a6, int a7);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int rf_HL_increment(IntPtr reader, int a2, int a3, int a4, int a5,
                                                     int a6, int a7);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int rf_changeb3(IntPtr reader, int a2, int a3, int a4, int a5, int a6,
                                             int a7, int a8, int a9);
    }
}
