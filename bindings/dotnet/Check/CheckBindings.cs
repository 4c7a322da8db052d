// SPDX-License-Identifier: MIT
// Checks the C# bindings against the libraries they declare:
//   - every export of each library's table (ordinal, name, argument count) has one declaration
//     with that many arguments, StdCall and its exact name, and nothing else is declared (a wrong
//     argument count corrupts a 32-bit stdcall host's stack);
//   - handles are IntPtr; every declaration resolves in the loaded library (Marshal.Prelink);
//   - the result enums and buffer sizes have the values of the C headers;
//   - corvex and pendrel side by side in one process (Mono loads both into the global scope):
//     corvex's forwarders reach corvex's own functions;
//   - Encoder refuses bad arguments before any call and after it is closed.
//
//   CheckBindings CORVEX_EXPORTS PENDREL_EXPORTS INCLUDE_DIR
// Needs the emulated USB encoder (RFENC_D2XX) and no real serial port (RFENC_COMn).
using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using System.Reflection;
using System.Runtime.InteropServices;
using System.Text.RegularExpressions;
using Rfenc;

static class CheckBindings
{
    static int failures;

    static void Expect(bool ok, string what)
    {
        Console.WriteLine((ok ? "ok   " : "FAIL ") + what);
        if (!ok)
            ++failures;
    }

    static int Main(string[] args)
    {
        if (args.Length != 3)
        {
            Console.Error.WriteLine("usage: CheckBindings CORVEX_EXPORTS PENDREL_EXPORTS INCLUDE_DIR");
            return 2;
        }
        CheckDeclarations(typeof(Corvex), Corvex.Library, args[0]);
        CheckDeclarations(typeof(Pendrel), Pendrel.Library, args[1]);
        string include = args[2];
        CheckHeaderValues(typeof(CorvexResult), typeof(Corvex), "CORVEX", Path.Combine(include, "corvex.h"));
        CheckHeaderValues(typeof(PendrelResult), typeof(Pendrel), "PENDREL", Path.Combine(include, "pendrel.h"));
        CheckSideBySide();
        CheckEncoderArguments();
        Console.WriteLine(failures == 0 ? "bindings: passed" : "bindings: " + failures + " failure(s)");
        return failures == 0 ? 0 : 1;
    }

    // "ORDINAL NAME ARGUMENTS" lines; '#' starts a comment.
    static Dictionary<string, int> ReadExports(string file)
    {
        var exports = new Dictionary<string, int>();
        foreach (string line in File.ReadAllLines(file))
        {
            string[] fields = line.Split(new[] { ' ' }, StringSplitOptions.RemoveEmptyEntries);
            if (fields.Length == 3 && !line.StartsWith("#"))
                exports.Add(fields[1], int.Parse(fields[2]));
        }
        return exports;
    }

    static void CheckDeclarations(Type type, string library, string exportsFile)
    {
        Dictionary<string, int> exports = ReadExports(exportsFile);
        var declared = new Dictionary<string, MethodInfo>();
        foreach (MethodInfo method in type.GetMethods(BindingFlags.Public | BindingFlags.NonPublic | BindingFlags.Static))
        {
            var import = (DllImportAttribute)method.GetCustomAttributes(typeof(DllImportAttribute), false).FirstOrDefault();
            if (import == null)
                continue;
            string name = import.EntryPoint ?? method.Name;
            string where = library + " " + name;
            Expect(import.Value == library, where + ": imported from " + import.Value);
            Expect(import.CallingConvention == CallingConvention.StdCall && import.ExactSpelling,
                   where + ": StdCall, exact name");
            Expect(!declared.ContainsKey(name), where + ": declared once");
            declared[name] = method;
            int count;
            if (!exports.TryGetValue(name, out count))
            {
                Expect(false, where + ": in the export table");
                continue;
            }
            ParameterInfo[] parameters = method.GetParameters();
            Expect(parameters.Length == count, where + ": " + parameters.Length + " arguments, the DLL's " + count);
            foreach (ParameterInfo parameter in parameters.Where(p => p.Name == "reader" || p.Name.EndsWith("Handle")))
                Expect(parameter.ParameterType == typeof(IntPtr), where + ": " + parameter.Name + " is IntPtr");
        }
        foreach (string name in exports.Keys.Where(name => !declared.ContainsKey(name)))
            Expect(false, library + " " + name + ": declared");
        Expect(declared.Count == exports.Count, library + ": " + declared.Count + " declarations for " + exports.Count + " exports");
        Expect(declared["rf_init"].ReturnType == typeof(IntPtr), library + " rf_init returns IntPtr");
        try
        {
            Marshal.PrelinkAll(type);
            Expect(true, library + ": every declaration resolves in the library");
        }
        catch (Exception e)
        {
            Expect(false, library + ": every declaration resolves in the library (" + e.Message + ")");
        }
    }

    // Every result enum member X and public int constant Y has a "#define PREFIX_X value" of the
    // same value (BadBuffer: CORVEX_BAD_BUFFER).
    static void CheckHeaderValues(Type results, Type constants, string prefix, string header)
    {
        var defines = new Dictionary<string, int>();
        foreach (Match match in Regex.Matches(File.ReadAllText(header), @"^#define (\w+) \(?(-?\d+)\)?", RegexOptions.Multiline))
            defines[match.Groups[1].Value] = int.Parse(match.Groups[2].Value);
        var values = Enum.GetNames(results).Select(name => Tuple.Create(name, (int)Enum.Parse(results, name)))
            .Concat(constants.GetFields(BindingFlags.Public | BindingFlags.Static)
                        .Where(field => field.IsLiteral && field.FieldType == typeof(int))
                        .Select(field => Tuple.Create(field.Name, (int)field.GetValue(null))));
        foreach (Tuple<string, int> value in values)
        {
            string define = prefix + "_" + Regex.Replace(value.Item1, "(?<!^)([A-Z])", "_$1").ToUpperInvariant();
            int expected;
            bool found = defines.TryGetValue(define, out expected);
            Expect(found && expected == value.Item2, value.Item1 + " = " + value.Item2 + " as " + define + " in " + Path.GetFileName(header));
        }
    }

    static void CheckSideBySide()
    {
        // Both libraries are loaded now (Prelink). With the link closed corvex answers 10.
        var block = Enumerable.Repeat((byte)0xFF, Corvex.ReadBufferSize).ToArray();
        var hex = Enumerable.Repeat((byte)'F', Corvex.ReadHexBufferSize).ToArray();
        hex[Corvex.BlockHexSize] = 0;
        int closed = (int)CorvexResult.LinkClosed;
        Expect(Pendrel.rf_exit(IntPtr.Zero) == 0, "pendrel rf_exit");
        Expect(Corvex.rf_HL_read(IntPtr.Zero, 0, 4, 0, block, 0) == closed, "corvex rf_HL_read beside pendrel: link closed");
        Expect(Corvex.rf_HL_readhex(IntPtr.Zero, 0, 4, 0, hex, 0) == closed, "corvex rf_HL_readhex beside pendrel: link closed");
        Expect(Corvex.rf_HL_write(IntPtr.Zero, 0, 4, 0, block) == closed, "corvex rf_HL_write beside pendrel: link closed");
        Expect(Corvex.rf_HL_writehex(IntPtr.Zero, 0, 4, 0, hex) == closed, "corvex rf_HL_writehex beside pendrel: link closed");
    }

    static void Throws<T>(string what, Action action) where T : Exception
    {
        try
        {
            action();
            Expect(false, what + ": throws " + typeof(T).Name);
        }
        catch (T)
        {
            Expect(true, what + ": throws " + typeof(T).Name);
        }
        catch (Exception e)
        {
            Expect(false, what + ": throws " + typeof(T).Name + ", not " + e.GetType().Name);
        }
    }

    static void CheckEncoderArguments()
    {
        Throws<ArgumentException>("Open(\"other\")", () => Encoder.Open("other"));
        Throws<ArgumentOutOfRangeException>("Open(\"corvex\", 11)", () => Encoder.Open("corvex", 11));
        Throws<EncoderException>("Open(\"corvex\") with no port", () => Encoder.Open("corvex"));
        byte[] key = { 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF };
        Encoder encoder = Encoder.Open("pendrel");
        encoder.Card();
        encoder.LoadKey(1, key);
        encoder.Authenticate(1);
        encoder.WriteBlock(4, Enumerable.Repeat((byte)0x11, 16).ToArray());
        Throws<ArgumentOutOfRangeException>("LoadKey sector 16", () => encoder.LoadKey(16, key));
        Throws<ArgumentException>("LoadKey of 5 bytes", () => encoder.LoadKey(1, new byte[5]));
        Throws<ArgumentException>("LoadKey of null", () => encoder.LoadKey(1, null));
        Throws<ArgumentOutOfRangeException>("ReadBlock 64", () => encoder.ReadBlock(64));
        Throws<ArgumentOutOfRangeException>("WriteBlock 0", () => encoder.WriteBlock(0, new byte[16]));
        Throws<ArgumentException>("WriteBlock of 15 bytes", () => encoder.WriteBlock(4, new byte[15]));
        Throws<ArgumentException>("WriteBlock of a trailer", () => encoder.WriteBlock(7, new byte[16]));
        // Nothing reached the card.
        Expect(encoder.ReadBlock(4).All(b => b == 0x11), "block 4 unchanged by the refused calls");
        encoder.Dispose();
        encoder.Dispose();
        Throws<ObjectDisposedException>("Card after Dispose", () => encoder.Card());
    }
}
